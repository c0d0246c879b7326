/*
 * Appends timestamped lines to one file and swaps in a fresh file when the size would pass the
 * limit. The file is opened on first use, and append does all the work under the lock. open starts
 * m_size at the size of an existing file, so earlier runs count toward the limit.
 */
#include "host/posix/log_file.hpp"

#include <cerrno>
#include <ctime>
#include <memory>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/posix/xdg_dirs.hpp"

namespace velmora::posix {

namespace {

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, length);
}

}  // namespace

LogFile::LogFile(std::filesystem::path file, std::size_t max_bytes) : m_file(std::move(file)), m_max_bytes(max_bytes) {}

bool LogFile::open() {
  std::error_code ec;
  std::filesystem::create_directories(m_file.parent_path(), ec);
  // O_NOFOLLOW refuses a symbolic link at the log path; 0600 applies only when the file is
  // created.
  m_fd = FileDescriptor(::open(m_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!m_fd) return false;
  struct stat info{};
  m_size = ::fstat(m_fd.get(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
  return true;
}

void LogFile::append(log::Level level, std::string_view message) {
  std::lock_guard guard(m_lock);
  std::string line = timestamp() + " " + std::string(log::level_name(level)) + ": ";
  line.append(message.substr(0, kMaxLineBytes));
  line += '\n';
  if (!m_fd && !open()) return;
  // With the limit at 1048576, a 1048000-byte file and a 600-byte line give 1048600, so the file
  // rotates. An empty file never rotates.
  if (m_size > 0 && m_size + line.size() > m_max_bytes) {
    // The full file becomes the previous one; a failed rename starts the file afresh
    // rather than letting it grow.
    std::filesystem::path previous = m_file;
    previous += ".1";
    m_fd.reset();
    if (::rename(m_file.c_str(), previous.c_str()) != 0) ::unlink(m_file.c_str());
    if (!open()) return;
  }
  std::string_view rest = line;
  // write may take only part of the line. The loop writes the rest, retries on EINTR and drops the
  // line on any other error.
  while (!rest.empty()) {
    const ssize_t written = ::write(m_fd.get(), rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
    m_size += static_cast<std::size_t>(written);
  }
}

Result<std::filesystem::path> log_file_path() { return TRY(log_dir()) / "velmora.log"; }

Result<std::filesystem::path> attach_log_file() {
  const auto path = TRY(log_file_path());
  // Shared so the copied sink lambda keeps the LogFile alive.
  auto file = std::make_shared<LogFile>(path);
  log::set_file_sink([file](log::Level level, std::string_view message) { file->append(level, message); });
  return path;
}

}  // namespace velmora::posix
