#pragma once
// The log file: `velmora.log` in the log folder ($XDG_STATE_HOME/velmora), one line per
// message with its time and level. When a line would take the file past kMaxLogBytes the
// file becomes `velmora.log.1` (replacing the previous one) and a new file starts, so the
// two hold at most twice that. A line longer than kMaxLineBytes is cut there.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "core/error.hpp"
#include "core/log.hpp"
#include "host/posix/file_descriptor.hpp"

namespace velmora::posix {

inline constexpr std::size_t kMaxLogBytes = 1024 * 1024;
inline constexpr std::size_t kMaxLineBytes = 4096;

class LogFile {
 public:
  explicit LogFile(std::filesystem::path file, std::size_t max_bytes = kMaxLogBytes);
  // Appends one line; a failure to write is dropped (there is nowhere left to report it).
  void append(log::Level level, std::string_view message);
  const std::filesystem::path& path() const { return m_file; }

 private:
  bool open();
  std::mutex m_lock;
  std::filesystem::path m_file;
  std::size_t m_max_bytes;
  FileDescriptor m_fd;
  std::size_t m_size = 0;
};

// The log folder's file.
Result<std::filesystem::path> log_file_path();

// Sends every message of the program's log (core/log.hpp) to the log folder's file as
// well as to standard error, from now until the process ends. Fails (and changes nothing)
// when the folder cannot be resolved.
Result<std::filesystem::path> attach_log_file();

}  // namespace velmora::posix
