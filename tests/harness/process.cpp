/*
 * Spawns and supervises the external programs a test needs. Each Process gets its own process
 * group, its output in files, and a setpriv wrapper tied to this process's death. stop() walks
 * /proc for every descendant, sends SIGTERM and then SIGKILL, and reaps the child. Status is
 * collected lazily by running() and wait_exit(). spawn_announcing hands the child a pipe as
 * descriptor 3 and reads its first line. run_tool runs a short helper to completion in a scratch
 * directory.
 */
#include "harness/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "harness/wait.hpp"

namespace velmora::test {
namespace {

// The pointers point into `items`, so the strings must stay alive and unmodified while the array
// is used, and it ends with the null that exec-style calls need.
std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& item : items) out.push_back(item.data());
  out.push_back(nullptr);
  return out;
}

// An exit with code 3 gives 3. A death by SIGKILL (9) gives 137, the same encoding a shell uses.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

struct ProcStat {
  char state = 0;
  pid_t ppid = 0;
};

// /proc/<pid>/stat is "pid (comm) state ppid ..."; comm may hold spaces and ')'.
std::optional<ProcStat> read_stat(const std::filesystem::path& proc_dir) {
  const std::string stat = read_file(proc_dir / "stat");
  // Searching from the end skips any ')' inside comm. close + 2 steps over ") " to reach the state
  // letter.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  ProcStat out;
  std::istringstream rest(stat.substr(close + 2));
  rest >> out.state >> out.ppid;
  return out;
}

bool alive(pid_t pid) {
  const auto stat = read_stat("/proc/" + std::to_string(pid));
  // A zombie has ended but is not yet reaped, so it counts as not alive. So does a pid whose stat
  // cannot be read.
  return stat && stat->state != 'Z';
}

// A negative pid signals the whole group. The listed pids are signalled one by one as well, for
// descendants that moved to another group.
void signal_all(pid_t group, const std::vector<pid_t>& pids, int sig) {
  ::kill(-group, sig);
  for (pid_t pid : pids) ::kill(pid, sig);
}

std::string read_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Each poll gets only the time left until the shared deadline. A time-out, an error or end of
  // file stops the loop. The result is everything before the first newline, or the partial text if
  // none came.
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd pfd{.fd = fd, .events = POLLIN, .revents = 0};
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<pid_t> descendants(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only numeric entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto stat = read_stat(entry.path());
    if (stat && stat->state != 'Z') children.emplace(stat->ppid, std::stoi(name));
  }
  std::vector<pid_t> found;
  // Used as a stack, so the tree is walked depth first. Each pid is found once, because every
  // process has exactly one parent entry.
  std::vector<pid_t> queue{root};
  while (!queue.empty()) {
    const pid_t parent = queue.back();
    queue.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      queue.push_back(it->second);
    }
  }
  return found;
}

Process::Process(SpawnOptions options) : m_output_prefix(options.output_prefix) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin is /dev/null, so a child that reads input gets end of file at once instead of blocking.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = m_output_prefix.string() + ".out";
  const std::string err = m_output_prefix.string() + ".err";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The descriptor copied by dup2 does not inherit close-on-exec, so descriptor 3 survives into
  // the program even though the pipe was made with O_CLOEXEC.
  if (options.fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, options.fd3, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // An empty mask plus default handling for every signal keeps blocked or ignored signals of the
  // test from reaching the child. Setting the group to 0 makes the child lead a new group whose id
  // is its pid, which is what kill(-m_pid) in stop() relies on.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Through setpriv, the child is killed when this process dies without its destructors
  // running (a crash, or ctest's kill at a time-out), so no server outlives the test.
  const std::string program = options.argv.front();
  // The program name is saved before the insert, so the error message names the program and not
  // setpriv.
  options.argv.insert(options.argv.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
  auto argv = c_strings(options.argv);
  auto envp = c_strings(options.env);
  const int rc = posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    m_pid = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
}

Process::~Process() { stop(); }

void Process::reap_nonblocking() {
  // Once a status is stored it is never overwritten, and the pid is not waited on again.
  if (m_status || m_pid <= 0) return;
  int raw = 0;
  if (::waitpid(m_pid, &raw, WNOHANG) == m_pid) m_status = decode_status(raw);
}

bool Process::running() {
  reap_nonblocking();
  return m_pid > 0 && !m_status;
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
  // Polls every 20 ms. On a time-out m_status is still empty.
  wait_until(timeout, [&] { return !running(); }, std::chrono::milliseconds(20));
  return m_status;
}

void Process::stop() {
  // m_stopped makes later calls, including the destructor's, do nothing.
  if (m_pid <= 0 || m_stopped) return;
  m_stopped = true;
  // Children outlive an exited parent (they are re-parented), so collect them first.
  auto family = descendants(m_pid);
  const auto all_ended = [&] {
    return !running() && std::ranges::none_of(family, alive);
  };
  signal_all(m_pid, family, SIGTERM);
  // After a 3 s grace period, /proc is scanned again for processes started meanwhile, and they are
  // killed along with the rest.
  if (!wait_until(std::chrono::seconds(3), all_ended)) {
    for (pid_t late : descendants(m_pid)) family.push_back(late);
    signal_all(m_pid, family, SIGKILL);
    wait_until(std::chrono::seconds(2), all_ended);
  }
}

std::string Process::stdout_text() const { return read_file(m_output_prefix.string() + ".out"); }
std::string Process::stderr_text() const { return read_file(m_output_prefix.string() + ".err"); }

Announced spawn_announcing(SpawnOptions options, std::chrono::milliseconds timeout) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child except for the descriptor 3 copy.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  options.fd3 = fds[1];
  Announced out;
  try {
    out.process = std::make_unique<Process>(std::move(options));
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  out.line = read_line(fds[0], timeout);
  ::close(fds[0]);
  return out;
}

ToolResult run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    std::chrono::milliseconds timeout) {
  // `dir` is declared before `tool`, so the tool is stopped and reaped before its output directory
  // is removed.
  const TempDir dir{kScratchParent};
  ToolResult result;
  Process tool({.argv = argv, .env = env, .output_prefix = dir.path() / "tool"});
  // A time-out gives -1. The destructor then stops the tool, and whatever output it wrote so far
  // is still returned.
  result.status = tool.wait_exit(timeout).value_or(-1);
  result.output = tool.stdout_text();
  return result;
}

}  // namespace velmora::test
