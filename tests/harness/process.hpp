#pragma once
// A child process started with posix_spawn in a process group of its own, its standard
// output and error written to files; it is killed if the test process dies first. The destructor ends the child and every process it
// started (WebKit's web and network processes, sandbox helpers) and reaps it, so a test
// never leaves anything running.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace velmora::test {

struct SpawnOptions {
  std::vector<std::string> argv;
  std::vector<std::string> env;          // "NAME=value" entries: the child's whole environment
  std::filesystem::path output_prefix;   // <prefix>.out and <prefix>.err receive stdout/stderr
  int fd3 = -1;                          // when set, becomes the child's descriptor 3
};

class Process {
 public:
  // Throws std::runtime_error when the program cannot be started.
  explicit Process(SpawnOptions options);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return m_pid; }
  bool running();
  // The exit status (0..255), or 128 + signal number; nullopt while still running at the timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // SIGTERM to the group and descendants, SIGKILL after a grace period, then reap.
  void stop();

  std::string stdout_text() const;
  std::string stderr_text() const;

 private:
  void reap_nonblocking();

  pid_t m_pid = -1;
  std::optional<int> m_status;
  bool m_stopped = false;
  std::filesystem::path m_output_prefix;
};

using velmora::testing::TempDir;
// The harness keeps its directories under /tmp whatever TMPDIR says.
inline const std::filesystem::path kScratchParent = "/tmp";

// Every living process whose parent chain leads to `root` (not `root` itself).
std::vector<pid_t> descendants(pid_t root);

// Runs a short helper program (xdotool, xwininfo, ...) to completion; returns its exit
// status and standard output.
struct ToolResult {
  int status = -1;
  std::string output;
};
ToolResult run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Starts a server that announces itself with one line on descriptor 3 (Xvfb's display
// number, dbus-daemon's address) and returns it with that line; the line is empty when
// nothing came within `timeout`.
struct Announced {
  std::unique_ptr<Process> process;
  std::string line;
};
Announced spawn_announcing(SpawnOptions options, std::chrono::milliseconds timeout);

std::string read_file(const std::filesystem::path& path);

}  // namespace velmora::test
