#include "shell/launch_at_login_service.hpp"

#include "host/posix/xdg_autostart_store.hpp"

namespace velmora {

Result<bool> XdgLaunchAtLogin::is_enabled() {
  posix::XdgAutostartStore store(TRY(posix::autostart_dirs()));
  return autostart::is_enabled(store);
}

Result<void> XdgLaunchAtLogin::enable() {
  posix::XdgAutostartStore store(TRY(posix::autostart_dirs()));
  return autostart::enable(store, TRY(posix::program_launch_settings()));
}

Result<void> XdgLaunchAtLogin::disable() {
  posix::XdgAutostartStore store(TRY(posix::autostart_dirs()));
  return autostart::disable(store);
}

autostart::FirstRun XdgLaunchAtLogin::apply_first_run_default() { return posix::apply_launch_at_login_default(); }

}  // namespace velmora
