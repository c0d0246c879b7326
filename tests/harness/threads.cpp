/*
 * Inspects a running program's threads through /proc. It finds a thread directory by its comm
 * name, then reads that directory's syscall file to tell whether the thread is in a timed futex
 * wait, and its status file to sum context switches. Unreadable or missing files yield nullopt or
 * false.
 */
#include "harness/threads.hpp"

#include <sys/syscall.h>

#include <sstream>
#include <string>

#include "harness/process.hpp"

namespace velmora::test {

namespace fs = std::filesystem;

std::optional<fs::path> find_thread(pid_t pid, std::string_view name) {
  std::error_code ec;
  // With the error code, a pid that is gone yields an empty iteration instead of an exception.
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string comm = read_file(task.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) return task.path();
  }
  return std::nullopt;
}

bool in_timed_futex_wait(const fs::path& thread) {
  // "<number> <arg1> ... <arg6> <sp> <pc>"; for futex(2) the fourth argument is the
  // time-out. A running thread reads "running".
  std::istringstream fields(read_file(thread / "syscall"));
  long number = -1;
  std::string address, op, value, timeout;
  // A line with fewer than five fields, such as "running", fails extraction and counts as not
  // waiting.
  if (!(fields >> number >> address >> op >> value >> timeout)) return false;
  // A null time-out pointer means the futex wait has no deadline.
  return number == SYS_futex && timeout != "0x0";
}

std::optional<std::uint64_t> context_switches(const fs::path& thread) {
  std::istringstream status(read_file(thread / "status"));
  std::optional<std::uint64_t> voluntary, involuntary;
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string key;
    std::uint64_t value = 0;
    if (!(fields >> key >> value)) continue;
    if (key == "voluntary_ctxt_switches:") voluntary = value;
    if (key == "nonvoluntary_ctxt_switches:") involuntary = value;
  }
  // Both lines must be present. A status file missing either gives nullopt rather than a partial
  // sum.
  if (!voluntary || !involuntary) return std::nullopt;
  return *voluntary + *involuntary;
}

}  // namespace velmora::test
