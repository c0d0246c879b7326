#pragma once
// The platform services in their start-up order.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/application.hpp"

namespace velmora {

// A service whose behaviour is not part of this program yet: it holds the service's
// place in the start-up order, starts without effect and sees windows without acting.
class PendingService final : public host::Service {
 public:
  explicit PendingService(std::string name) : m_name(std::move(name)) {}
  std::string_view name() const override { return m_name; }
  Result<host::ServiceStart> start(host::Application&) override { return host::ServiceStart::proceed(); }

 private:
  std::string m_name;
};

// The services the shell has built; an empty one keeps its place as a PendingService.
struct PlatformServices {
  std::shared_ptr<host::Service> single_instance{};
  std::shared_ptr<host::Service> window_state{};
  std::shared_ptr<host::Service> launch_at_login{};
  std::shared_ptr<host::Service> updates{};
};

// Single instance first: a second copy must hand over and stop before anything else
// starts. Then window state, URL opener, dialogs, launch at login, updates.
std::vector<std::shared_ptr<host::Service>> platform_services(const PlatformServices& built);

}  // namespace velmora
