#include "shell/launch_at_login_service.hpp"

#include "host/posix/xdg_autostart_store.hpp"

namespace velmora {

Result<bool> XdgLaunchAtLogin::is_enabled() {
  auto dirs = posix::autostart_dirs();
  if (!dirs) return std::unexpected(dirs.error());
  posix::XdgAutostartStore store(std::move(*dirs));
  return autostart::is_enabled(store);
}

Result<void> XdgLaunchAtLogin::enable() {
  auto dirs = posix::autostart_dirs();
  if (!dirs) return std::unexpected(dirs.error());
  auto settings = posix::program_launch_settings();
  if (!settings) return std::unexpected(settings.error());
  posix::XdgAutostartStore store(std::move(*dirs));
  return autostart::enable(store, *settings);
}

Result<void> XdgLaunchAtLogin::disable() {
  auto dirs = posix::autostart_dirs();
  if (!dirs) return std::unexpected(dirs.error());
  posix::XdgAutostartStore store(std::move(*dirs));
  return autostart::disable(store);
}

autostart::FirstRun XdgLaunchAtLogin::apply_first_run_default() { return posix::apply_launch_at_login_default(); }

}  // namespace velmora
