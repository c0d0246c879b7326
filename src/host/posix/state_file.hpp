#pragma once
// The window-state file on disk: loading it into a table and replacing it atomically.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/window_state.hpp"
#include "host/system.hpp"

namespace velmora::posix {

// `.window-state.json` in the configuration directory.
Result<std::filesystem::path> window_state_path();

// Replaces `file` with `contents` so that a reader (or the next start after a crash or a
// full disk) sees either the old file or the new one, never a mix: the text goes to a
// temporary file in the same directory, is flushed to the disk, and is renamed over
// `file`. Missing parent directories are created first. On failure the temporary file is
// removed and `file` is untouched. The new file gets `mode`. The error carries the
// failing call's errno.
Result<void> replace_file_atomically(const std::filesystem::path& file, std::string_view contents,
                                     mode_t mode = 0600);

// The whole contents of a regular file. The error carries the failing call's errno.
Result<std::string> read_whole_file(const std::filesystem::path& file);

// The table in `file`; an empty table when the file is missing, unreadable or malformed.
window_state::StateTable load_window_state(const std::filesystem::path& file);

// The loader the service uses at start: the configuration directory's file, or an empty
// table when the directory cannot be resolved.
window_state::StateTable load_window_state();

// The writer the service's save hands its text to: replaces the configuration
// directory's file atomically.
Result<void> write_window_state(std::string_view text);

// The configuration directory's window-state file, as the shell's service reaches it.
class WindowStateFile final : public host::WindowStateFile {
 public:
  window_state::StateTable load() override { return load_window_state(); }
  Result<void> write(std::string_view text) override { return write_window_state(text); }
};

}  // namespace velmora::posix
