/*
 * Assembles the POSIX implementations behind host::System, each a default-constructed shared
 * object, and resolves the log file's path once. take_environment_variable reads a variable and
 * removes it from the process environment.
 */
#include "host/posix/system.hpp"

#include <cstdlib>
#include <memory>

#include "host/posix/installer_files.hpp"
#include "host/posix/log_file.hpp"
#include "host/posix/settings_file.hpp"
#include "host/posix/shell_execute.hpp"
#include "host/posix/socket_single_instance.hpp"
#include "host/posix/state_file.hpp"
#include "host/posix/xdg_autostart_store.hpp"

namespace velmora::posix {

host::System make_system() {
  const auto log_file = log_file_path();
  // A log path that cannot be resolved becomes an empty string instead of failing the whole
  // system.
  return {.single_instance = std::make_shared<SocketSingleInstance>(),
          .window_state_file = std::make_shared<WindowStateFile>(),
          .launch_at_login = std::make_shared<XdgLaunchAtLoginStore>(),
          .shell_execute = std::make_shared<SpawnShellExecute>(),
          .installer_files = std::make_shared<InstallerFiles>(),
          .settings_file = std::make_shared<SettingsFile>(),
          .log_file = log_file ? log_file->string() : std::string()};
}

std::optional<std::string> take_environment_variable(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied before unsetenv, which may invalidate the storage the getenv pointer refers to.
  std::string taken = value;
  ::unsetenv(key.c_str());
  return taken;
}

}  // namespace velmora::posix
