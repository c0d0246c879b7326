#pragma once
// The platform services in their start-up order.

#include <memory>
#include <vector>

#include "host/application.hpp"

namespace velmora {

// The services the shell has built; an empty one is left out.
struct PlatformServices {
  std::shared_ptr<host::Service> single_instance{};
  std::shared_ptr<host::Service> window_state{};
  std::shared_ptr<host::Service> launch_at_login{};
  std::shared_ptr<host::Service> updates{};
};

// Single instance first: a second copy must hand over and stop before anything else
// starts. Then window state, launch at login, updates. (Addresses open and dialogs show
// through host::Application itself, with no service of their own.)
std::vector<std::shared_ptr<host::Service>> platform_services(const PlatformServices& built);

}  // namespace velmora
