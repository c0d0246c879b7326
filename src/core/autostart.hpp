#pragma once
// Launch at login: reading and changing whether the program starts (hidden) when the user
// signs in, over a store of start-up entries with a machine-wide and a per-user scope,
// and the first-run default that switches it on once.
//
// The store keeps one entry per scope, holding the command line, and an approval switch
// per scope that the desktop's start-up settings may turn off. A scope the program may not
// write answers "access denied"; the machine scope usually does (on Linux always: it is the
// packages' business), and the user scope is then written instead. A machine entry the
// user cannot remove is switched off for the user by the user scope's approval.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace velmora::autostart {

enum class Scope { machine, user };

// A refusal to write or remove is an Error of kind ErrorKind::access_denied.
class EntryStore {
 public:
  virtual ~EntryStore() = default;

  // Whether `scope` holds the program's entry. A missing list or entry is false, not an error.
  virtual Result<bool> has_entry(Scope scope) = 0;
  // Whether the approval record of `scope` lets the entry run. No record is approval.
  virtual Result<bool> is_approved(Scope scope) = 0;
  // Writes the entry with `command_line` into `scope`, creating the list when missing,
  // and approves it where the store keeps approvals.
  virtual Result<void> write_entry(Scope scope, std::string_view command_line) = 0;
  // Removes the entry from `scope`; an entry or list already missing is success.
  // Approval records are left alone.
  virtual Result<void> delete_entry(Scope scope) = 0;
  // Makes the approval record of `scope` switch the entry off, as the desktop's start-up
  // settings would: afterwards is_approved(scope) is false.
  virtual Result<void> switch_off(Scope scope) = 0;
};

// The argument that starts the program hidden in the tray, as launch at login does.
inline constexpr std::string_view kHiddenFlag = "--hidden";

struct LaunchSettings {
  std::string app_path;  // the running executable's full path
  std::vector<std::string> args{std::string(kHiddenFlag)};
};

inline constexpr std::string_view kMarkerFileName = "autostart-default";

// The two validation failures of `enable`.
inline constexpr std::string_view kInvalidPathMessage =
    "app_path must be nonempty and contain no embedded quotes or NUL characters";
inline constexpr std::string_view kInvalidArgumentMessage =
    "startup arguments cannot contain NUL characters";

// True when either scope holds the entry and neither scope's approval record (machine
// first) switches it off.
Result<bool> is_enabled(EntryStore& store);

// Validates the settings, builds the command line and writes it in the machine scope, or
// in the user scope when the machine scope denies access.
Result<void> enable(EntryStore& store, const LaunchSettings& settings);

// Removes the entry from the machine scope (access denied is tolerated) and then from the
// user scope. An entry that still counts then (a machine entry the user may not remove) is
// switched off in the user scope. Succeeds only when is_enabled then reads false: a
// disable that leaves the program starting at login is an error, never success.
Result<void> disable(EntryStore& store);

enum class FirstRun { no_data_dir, marker_present, enabled, enable_failed };

// The profile's note that the default was applied once: the empty file kMarkerFileName in
// the data directory.
class FirstRunMarker {
 public:
  virtual ~FirstRunMarker() = default;
  virtual bool exists() = 0;
  // Leaves the marker (creating the data directory if needed); errors are ignored.
  virtual void write() = 0;
};

// Switches launch at login on once per profile: unless the marker exists, runs `enable`
// and, when it succeeds, writes the marker. A failed `enable` writes nothing, so the next
// start tries again. A null `marker` (no data directory) skips it all. Never fails; the
// result says what happened.
FirstRun apply_first_run_default(EntryStore& store, const LaunchSettings& settings,
                                 FirstRunMarker* marker);

// Whether the program was started to wait hidden in the tray: some argument is exactly
// kHiddenFlag (not `--Hidden`, not `-hidden`, not `--hidden=1`).
bool started_hidden(std::span<const std::string> args);

// The command line of an entry by the Desktop Entry rules for Exec: the program path in
// double quotes, then each argument after a space, quoted only when it holds a reserved
// character. Inside quotes `"`, `` ` ``, `$` and `\` take a backslash; `%` is written `%%`.
// This is the field's text before the key file's own string escapes (the store's job).
std::string exec_command_line(std::string_view app_path, std::span<const std::string> args);

// Splits an Exec command line back into its arguments by the same rules. An unterminated
// quote is an error.
Result<std::vector<std::string>> split_exec_command_line(std::string_view command_line);

}  // namespace velmora::autostart
