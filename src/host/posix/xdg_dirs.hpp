#pragma once
// The per-user directories of the XDG Base Directory rules, as this program uses them.
// A variable that is unset, empty or not an absolute path is ignored, as the rules say.

#include <filesystem>
#include <vector>

#include "core/error.hpp"

namespace velmora::posix {

// $XDG_CONFIG_HOME, else $HOME/.config (the home directory from the password database
// when HOME is unset). Fails only when no home directory can be found.
Result<std::filesystem::path> config_home();

// The configuration directory, which is also the data directory: config_home() joined
// with the program's identifier. Holds the window-state file and the launch-at-login marker.
Result<std::filesystem::path> app_config_dir();

// $XDG_STATE_HOME, else $HOME/.local/state. Fails only when no home directory can be found.
Result<std::filesystem::path> state_home();

// The user's settings folder, config_home() joined with "velmora": holds the settings file.
Result<std::filesystem::path> settings_dir();

// The log folder, state_home() joined with "velmora".
Result<std::filesystem::path> log_dir();

// $XDG_CONFIG_DIRS in order of preference, else the single default /etc/xdg.
std::vector<std::filesystem::path> config_dirs();

// The directory for sockets and locks: $XDG_RUNTIME_DIR, else a private directory
// `<identifier>-<uid>` (mode 0700, created when missing) under $TMPDIR or /tmp. A private
// directory that exists but is not a directory owned by this user with no access for
// others is refused rather than used.
Result<std::filesystem::path> runtime_dir();

}  // namespace velmora::posix
