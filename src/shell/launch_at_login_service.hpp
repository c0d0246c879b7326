#pragma once
// Launch at login over XDG autostart entries: the service in the start-up order, the
// LaunchAtLogin the bridge commands use, and the first-run default. Every call reads the
// directories and the entries afresh; nothing is kept in memory.

#include <string_view>

#include "core/autostart.hpp"
#include "host/application.hpp"
#include "shell/launch_at_login.hpp"

namespace velmora {

class XdgLaunchAtLogin final : public LaunchAtLogin, public host::Service {
 public:
  std::string_view name() const override { return "launch-at-login"; }
  Result<host::ServiceStart> start(host::Application&) override { return host::ServiceStart::proceed(); }

  Result<bool> is_enabled() override;
  Result<void> enable() override;
  Result<void> disable() override;

  // Switches launch at login on once per profile (the marker file remembers it). Never
  // fails; the result says what happened.
  autostart::FirstRun apply_first_run_default();
};

}  // namespace velmora
