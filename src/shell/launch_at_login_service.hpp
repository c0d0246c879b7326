#pragma once
// Launch at login as a service in the start-up order, the LaunchAtLogin the bridge
// commands use, and the first-run default, over the platform's launch-at-login store.
// Every call reads the entries afresh; nothing is kept in memory.

#include <functional>
#include <memory>
#include <string_view>

#include "core/autostart.hpp"
#include "host/application.hpp"
#include "host/system.hpp"
#include "shell/launch_at_login.hpp"

namespace velmora {

class LaunchAtLoginService final : public LaunchAtLogin, public host::Service {
 public:
  explicit LaunchAtLoginService(std::shared_ptr<host::LaunchAtLoginStore> store) : m_store(std::move(store)) {}

  std::string_view name() const override { return "launch-at-login"; }
  Result<host::ServiceStart> start(host::Application&) override { return host::ServiceStart::proceed(); }

  Result<bool> is_enabled() override;
  // Both call the change listener afterwards, also when they failed part-way.
  Result<void> enable() override;
  Result<void> disable() override;

  // Called on the caller's thread after each enable() or disable(), whoever asked (the
  // page, the tray): those showing the state bring it up to date.
  void on_change(std::function<void()> listener) { m_on_change = std::move(listener); }

  // Switches launch at login on once per profile (the marker remembers it). Never fails;
  // the result says what happened.
  autostart::FirstRun apply_first_run_default();

 private:
  std::shared_ptr<host::LaunchAtLoginStore> m_store;
  std::function<void()> m_on_change;
};

}  // namespace velmora
