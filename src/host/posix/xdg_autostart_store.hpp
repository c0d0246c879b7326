#pragma once
// Launch-at-login entries as XDG autostart desktop entries. The machine scope is the
// system autostart directory (the first of $XDG_CONFIG_DIRS joined with "autostart",
// normally /etc/xdg/autostart), the user scope $XDG_CONFIG_HOME/autostart. The entry is
// the file `com.velmora.desktop.desktop` in either. A scope's approval is its own file:
// `Hidden=true` or `X-GNOME-Autostart-enabled=false` (what desktops' start-up settings
// write) switches the entry off.
//
// The program writes only the user's directory. A system entry starts the program for
// every account on the machine: it is a package's to install, and this store only reads
// it, whoever runs it (root, or a user who can write the first of $XDG_CONFIG_DIRS), and
// answers every change of the machine scope with access denied. The user's file of the
// same name takes the system file's place at sign-in, so a user entry with `Hidden=true`
// switches a system entry off for this user, and while a user file exists the system
// file's own switch does not count. Refusals by permission or a read-only file system
// count as access denied.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/autostart.hpp"
#include "core/error.hpp"
#include "host/system.hpp"

namespace velmora::posix {

inline constexpr std::string_view kAutostartEntryFile = "com.velmora.desktop.desktop";

struct AutostartDirs {
  std::filesystem::path machine;
  std::filesystem::path user;
};

// The two directories from the environment; fails when no home directory can be found.
Result<AutostartDirs> autostart_dirs();

// This program's entry: the running executable's path (login_program_path) with `--hidden`.
Result<autostart::LaunchSettings> program_launch_settings();

// The path a login entry names for `executable`. A per-user install keeps each version in
// <root>/<version>/ with the program in bin/, points <root>/current at the version in use,
// and prunes old versions as it updates: an executable inside the version that `current`
// points at is named through `current`, so that the entry outlives the version that wrote
// it. Any other executable is named as it is.
std::filesystem::path login_program_path(const std::filesystem::path& executable);

// The first-run marker as a file: autostart::kMarkerFileName in `data_dir`.
class MarkerFile final : public autostart::FirstRunMarker {
 public:
  explicit MarkerFile(std::filesystem::path data_dir) : m_data_dir(std::move(data_dir)) {}
  bool exists() override;
  void write() override;

 private:
  std::filesystem::path m_data_dir;
};

// Launch at login for this user: the entries in autostart_dirs(), this program's launch
// settings and the marker in app_config_dir(), each resolved afresh on every call.
class XdgLaunchAtLoginStore final : public host::LaunchAtLoginStore {
 public:
  Result<std::unique_ptr<autostart::EntryStore>> entries() override;
  Result<autostart::LaunchSettings> launch_settings() override;
  std::unique_ptr<autostart::FirstRunMarker> first_run_marker() override;
};

class XdgAutostartStore final : public autostart::EntryStore {
 public:
  explicit XdgAutostartStore(AutostartDirs dirs);

  Result<bool> has_entry(autostart::Scope scope) override;
  Result<bool> is_approved(autostart::Scope scope) override;
  // Replaces the user's file with a fresh entry, switched on, readable by every user.
  Result<void> write_entry(autostart::Scope scope, std::string_view command_line) override;
  Result<void> delete_entry(autostart::Scope scope) override;
  // Replaces the user's file with one that says `Hidden=true`.
  Result<void> switch_off(autostart::Scope scope) override;

  std::filesystem::path entry_path(autostart::Scope scope) const;

 private:
  AutostartDirs m_dirs;
};

// The desktop entry text written for `command_line` (an Exec command line, see
// autostart::exec_command_line): name, command, and switched on.
std::string autostart_entry_text(std::string_view command_line);

// The user's entry that switches a system entry of the same name off: `Hidden=true`.
std::string switched_off_entry_text();

// The value of `key` in the [Desktop Entry] group of a desktop entry text, with the key
// file's string escapes (\s \n \t \r \\) undone; nullopt when the key is absent.
std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key);

// Whether a desktop entry text leaves the entry switched on.
bool desktop_entry_switched_on(std::string_view text);

}  // namespace velmora::posix
