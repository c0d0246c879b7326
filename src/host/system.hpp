#pragma once
// What the shell asks of the system around its windows: the one-copy-per-user lock with
// its hand-over channel, the window-state file, the launch-at-login entries and the launch
// of an installer. The
// platform supplies them (host/posix on Linux); the shell's tests supply fakes.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/autostart.hpp"
#include "core/error.hpp"
#include "core/window_state.hpp"
#include "host/installer_files.hpp"
#include "host/shell_execute.hpp"

namespace velmora::host {

class Application;

// A later launch as the running copy received it: its arguments (program path first), its
// working directory, and the desktop's activation token (empty when the launcher gave
// none), which lets the running copy raise its window.
struct SecondLaunch {
  std::vector<std::string> args;
  std::string working_dir;
  std::string activation_token;
};
using SecondLaunchHandler = std::function<void(SecondLaunch launch)>;

// One running copy per user.
class SingleInstance {
 public:
  enum class Role { first, handed_over };

  virtual ~SingleInstance() = default;
  // Decides which copy this is. The first copy holds the lock from now on. A later copy
  // hands its launch over (this program's path, then `args`, its working directory and
  // activation token) and is handed_over, also when the running copy could not be reached.
  // Fails only when the lock or the channel cannot be set up.
  virtual Result<Role> claim(std::span<const std::string> args) = 0;
  // The first copy only: from now on calls `on_launch` on the main thread for each later
  // launch, served from `app`'s event loop, which a slow or silent sender never blocks.
  virtual void serve(Application& app, SecondLaunchHandler on_launch) = 0;
  // Stops serving and lets go of the channel and the lock while the process still runs: a
  // copy started from now on (by an update's installer, say) is the first copy at once.
  virtual void release() = 0;
};

// The window-state file.
class WindowStateFile {
 public:
  virtual ~WindowStateFile() = default;
  // The saved table; empty when the file is missing, unreadable or malformed.
  virtual window_state::StateTable load() = 0;
  // Replaces the file with `text` so that a reader sees the old file or the new one.
  virtual Result<void> write(std::string_view text) = 0;
};

// Where launch at login keeps its state for this user.
class LaunchAtLoginStore {
 public:
  virtual ~LaunchAtLoginStore() = default;
  // The start-up entries of both scopes; an error when the user's directories are unknown.
  virtual Result<std::unique_ptr<autostart::EntryStore>> entries() = 0;
  // What this program's entry starts: its own path, hidden.
  virtual Result<autostart::LaunchSettings> launch_settings() = 0;
  // The profile's first-run marker; null when the profile has no data directory.
  virtual std::unique_ptr<autostart::FirstRunMarker> first_run_marker() = 0;
};

// The user's settings file (see core/settings.hpp for its text).
class SettingsFile {
 public:
  virtual ~SettingsFile() = default;
  // The file's text; empty when there is no file yet. An error when it cannot be read.
  virtual Result<std::string> read() = 0;
  // Replaces the file with `text` so that a reader sees the old file or the new one.
  virtual Result<void> write(std::string_view text) = 0;
  // Where the file is, to show a person.
  virtual std::string place() const = 0;
};

struct System {
  std::shared_ptr<SingleInstance> single_instance;
  std::shared_ptr<WindowStateFile> window_state_file;
  std::shared_ptr<LaunchAtLoginStore> launch_at_login;
  std::shared_ptr<ShellExecute> shell_execute;      // starts an update's installer
  std::shared_ptr<InstallerFiles> installer_files;  // writes it first
  std::shared_ptr<SettingsFile> settings_file{};    // null: the defaults, never saved
  std::string log_file{};                           // where the log goes, to show a person
};

}  // namespace velmora::host
