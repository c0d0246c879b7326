#pragma once
// The one owner of a file descriptor: closed when the owner goes, handed on by moving.

#include <unistd.h>

#include <utility>

namespace velmora::posix {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes over `fd`; a negative value owns nothing.
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }

  // Closes now and reports the result: close can be where a delayed write error shows.
  bool close() { return m_fd >= 0 && ::close(std::exchange(m_fd, -1)) == 0; }
  void reset() {
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
  }

 private:
  int m_fd = -1;
};

}  // namespace velmora::posix
