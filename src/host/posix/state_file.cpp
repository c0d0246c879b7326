/*
 * Reads and replaces files with plain POSIX calls, and builds the window-state loaders and writer
 * on top of them. replace_file_atomically writes to a mkostemp file beside the target, sets its
 * mode, flushes, closes and renames it over the target, then flushes the directory.
 * read_whole_file reads a regular file to its end in fixed chunks. The window-state functions
 * resolve the path through app_config_dir and turn every read or parse failure into an empty
 * table.
 */
#include "host/posix/state_file.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/posix/file_descriptor.hpp"
#include "host/posix/xdg_dirs.hpp"

namespace velmora::posix {
namespace {

// write may store fewer bytes than asked or be interrupted by a signal before writing any, so it
// loops; only a real error ends it early.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Result<std::filesystem::path> window_state_path() {
  return TRY(app_config_dir()) / std::string(window_state::kFileName);
}

Result<void> replace_file_atomically(const std::filesystem::path& file, std::string_view contents,
                                     mode_t mode) {
  // A bare name such as "state.json" has an empty parent, so the current directory holds the
  // temporary file and gets the directory flush.
  const std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(Error::from_error_code("cannot create " + dir.string(), ec));

  // The temporary file sits beside the target: rename is atomic only within one file system.
  std::string temporary = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
  // mkostemp replaces the six Xs in place, which is why temporary is a mutable string; O_CLOEXEC
  // keeps the descriptor out of child processes.
  FileDescriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return fail_errno("cannot create a temporary file in " + dir.string(), errno);
  auto abandon = [&](std::string_view what) {
    // fail_errno reads errno before unlink runs, so the error reports the failing call and not the
    // cleanup.
    auto error = fail_errno(what, temporary, errno);
    ::unlink(temporary.c_str());
    return error;
  };
  // fchmod sets the exact mode, whatever the umask, before any contents are written.
  if (::fchmod(fd.get(), mode) != 0) return abandon("cannot set the mode of");
  if (!write_all(fd.get(), contents)) return abandon("cannot write");
  // The data must be on the disk before the rename makes it the file: otherwise a crash
  // could leave a renamed but empty file.
  if (::fsync(fd.get()) != 0) return abandon("cannot flush");
  // A failed close abandons the temporary file like a failed write.
  if (!fd.close()) return abandon("cannot close");
  if (::rename(temporary.c_str(), file.c_str()) != 0) return abandon("cannot rename");
  // Make the rename itself durable. A failure here leaves a complete file either way.
  FileDescriptor dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail_errno("cannot open", file, errno);
  struct stat info{};
  if (fstat(fd.get(), &info) != 0) return fail_errno("cannot inspect", file, errno);
  // Directories and device files are refused with EINVAL before any read.
  if (!S_ISREG(info.st_mode)) return fail_errno("not a regular file:", file, EINVAL);
  std::string contents;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail_errno("cannot read", file, errno);
    }
    // A zero-byte read is end of file, so an empty file yields an empty string.
    if (got == 0) break;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  return contents;
}

window_state::StateTable load_window_state(const std::filesystem::path& file) {
  auto text = read_whole_file(file);
  // The read or parse error is dropped: missing, unreadable and malformed files all give an empty
  // table.
  if (!text) return {};
  auto table = window_state::parse_file_text(*text);
  if (!table) return {};
  return std::move(*table);
}

window_state::StateTable load_window_state() {
  auto file = window_state_path();
  if (!file) return {};
  return load_window_state(*file);
}

Result<void> write_window_state(std::string_view text) {
  return replace_file_atomically(TRY(window_state_path()), text);
}

}  // namespace velmora::posix
