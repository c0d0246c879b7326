// One running copy: real processes, a real lock and a real socket in a private runtime
// directory.
#include "host/posix/single_instance.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/posix/xdg_dirs.hpp"
#include "support/temp_dir.hpp"

namespace velmora::posix {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using single_instance::Message;
using testing::TempDir;
using testing::ScopedEnv;

// One delivered launch as the fixture's handler saw it, in arrival order in m_received.
struct Received {
  std::vector<std::string> args;
  std::string working_dir;
  std::string token;
};

// Each test gets its own TempDir as the instance directory, so its lock and socket are private to
// it.
class SingleInstance : public ::testing::Test {
 protected:
  SingleInstanceOptions options() const {
    SingleInstanceOptions result;
    result.directory = m_dir.path();
    return result;
  }

  // Starts a copy from working directory "/first" with no activation token; a caller-supplied
  // options object replaces the default one.
  Result<StartOutcome> start(std::vector<std::string> args = {"/usr/bin/velmora"},
                             const SingleInstanceOptions* custom = nullptr) {
    return start_single_instance(custom ? *custom : options(), args, "/first", "");
  }

  // Serves until `count` launches arrived or five seconds passed.
  void serve_until(SingleInstanceServer& server, std::size_t count) {
    // Serving runs in 20 ms slices so the count and the five-second deadline are checked between
    // slices. The loop stops quietly on timeout, and the caller's checks report the shortfall.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (m_received.size() < count && std::chrono::steady_clock::now() < end) {
      server.serve_for(20ms, record());
    }
  }

  host::SecondLaunchHandler record() {
    return [this](host::SecondLaunch launch) {
      m_received.push_back({std::move(launch.args), std::move(launch.working_dir),
                            std::move(launch.activation_token)});
    };
  }

  // A second copy in a child process; its exit status is 0 when it handed over and the
  // running copy answered.
  pid_t launch_second_copy(std::vector<std::string> args, std::string working_dir,
                           std::string token) {
    // The child leaves with _exit so it runs none of the parent's exit handlers or test framework
    // teardown.
    const pid_t child = ::fork();
    if (child == 0) {
      auto outcome = start_single_instance(options(), args, working_dir, token);
      ::_exit(outcome && !outcome->server && outcome->delivered ? 0 : 1);
    }
    return child;
  }

  // A child killed by a signal reports 128 plus the signal number, so it can never read as a clean
  // 0. This waits until the child ends.
  static int exit_status(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // A process that holds the lock but never listens, until release() (or the end of the
  // test) lets it go.
  class LockHolder {
   public:
    // The first pipe tells the parent the child holds the lock, and the second tells the child to
    // let go. If either pipe fails, no child is forked and holding() stays false.
    explicit LockHolder(const std::filesystem::path& lock) {
      int locked[2];
      if (::pipe(locked) != 0 || ::pipe(m_release) != 0) return;
      m_pid = ::fork();
      if (m_pid == 0) {
        // The child creates the lock file if needed and blocks in flock until it has the lock,
        // before it reports.
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
        ::flock(fd, LOCK_EX);
        (void)::write(locked[1], "L", 1);
        char go;
        (void)::read(m_release[0], &go, 1);
        ::_exit(0);
      }
      char state;
      // Blocks until the child writes its byte, so when the constructor returns the lock is really
      // held.
      m_holding = m_pid > 0 && ::read(locked[0], &state, 1) == 1;
      ::close(locked[0]);
      ::close(locked[1]);
    }
    // release() may already have run via release_after; an extra byte just stays unread. The child
    // is reaped before the pipes close.
    ~LockHolder() {
      release();
      if (m_pid > 0) exit_status(m_pid);
      for (int fd : m_release) ::close(fd);
    }
    bool holding() const { return m_holding; }
    // One byte wakes the child's read; it exits, and its lock is dropped with its descriptors.
    void release() { (void)::write(m_release[1], "G", 1); }
    // Lets go after `delay`, from another thread.
    std::jthread release_after(std::chrono::milliseconds delay) {
      // A jthread joins when destroyed, so whoever keeps the returned thread waits for the release
      // before going on.
      return std::jthread([this, delay] {
        std::this_thread::sleep_for(delay);
        release();
      });
    }

   private:
    pid_t m_pid = -1;
    int m_release[2] = {-1, -1};
    bool m_holding = false;
  };

  TempDir m_dir;
  std::vector<Received> m_received;
};

TEST_F(SingleInstance, SecondLaunchHandsOverArgumentsDirectoryAndToken) {
  auto first = start();
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_TRUE(first->server.has_value());

  // The byte 0xE9 is invalid UTF-8 and should arrive as a replacement character.
  const pid_t second =
      launch_second_copy({"/opt/velmora/velmora", "--hidden", "caf\xE9"}, "/home/ann", "tok_42");
  // The running copy serves before the child is waited for. The child waits for the answer, so
  // waiting first would stall until its send gave up.
  serve_until(*first->server, 1);
  EXPECT_EQ(exit_status(second), 0);
  ASSERT_EQ(m_received.size(), 1u);
  EXPECT_EQ(m_received[0].args,
            (std::vector<std::string>{"/opt/velmora/velmora", "--hidden", "caf\xEF\xBF\xBD"}));
  EXPECT_EQ(m_received[0].working_dir, "/home/ann");
  EXPECT_EQ(m_received[0].token, "tok_42");
}

TEST_F(SingleInstance, BothFormatsAreAcceptedAndOthersAcknowledgedAndIgnored) {
  auto first = start();
  ASSERT_TRUE(first && first->server);
  const auto socket = instance_paths(options())->socket;
  // The 1542 payload carries bytes after a zero that must be dropped; format 7 must be answered
  // but not delivered.
  const std::vector<Message> messages{
      {.dw_data = 1543, .payload = "/a\0/bin/v\0x"s, .activation_token = ""},
      {.dw_data = 1542, .payload = "/b|/bin/v|y\0junk"s, .activation_token = "t"},
      {.dw_data = 7, .payload = "/c\0/bin/v"s, .activation_token = ""},
  };
  std::vector<Result<std::uint64_t>> answers;
  // send_message blocks for each reply, so the messages go from another thread while this one
  // serves.
  std::thread sender([&] {
    for (const Message& message : messages) answers.push_back(send_message(socket, message, 5s));
  });
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (answers.size() < messages.size() && std::chrono::steady_clock::now() < end) {
    first->server->serve_for(20ms, record());
  }
  sender.join();

  ASSERT_EQ(answers.size(), 3u);
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, single_instance::kAcknowledged);
  }
  // Only the two known formats reach the handler, in the order they were sent.
  ASSERT_EQ(m_received.size(), 2u);
  EXPECT_EQ(m_received[0].working_dir, "/a");
  EXPECT_EQ(m_received[0].args, (std::vector<std::string>{"/bin/v", "x"}));
  EXPECT_EQ(m_received[1].working_dir, "/b");
  EXPECT_EQ(m_received[1].args, (std::vector<std::string>{"/bin/v", "y"}));
  EXPECT_EQ(m_received[1].token, "t");
}

TEST_F(SingleInstance, TenSimultaneousLaunchesLeaveExactlyOneFirstCopy) {
  constexpr int kLaunches = 10;
  // The gate pipe holds every child back until the parent closes its write end. The results pipe
  // carries one two-byte record per child.
  int start_gate[2], results[2];
  ASSERT_EQ(::pipe(start_gate), 0);
  ASSERT_EQ(::pipe(results), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kLaunches; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(start_gate[1]);
      char go;
      (void)::read(start_gate[0], &go, 1);  // everyone starts when the gate opens
      std::vector<std::string> args{"/usr/bin/velmora", std::to_string(i)};
      auto outcome = start_single_instance(options(), args, "/", "");
      // The records are E for failure, F for the first copy with its count, and S for a second
      // copy with its delivered flag. Writes this small to a pipe are atomic, so records never
      // interleave.
      char record[2] = {'E', 0};
      if (outcome && outcome->server) {
        int received = 0;
        const auto end = std::chrono::steady_clock::now() + 8s;
        // The first copy serves until the other nine launches arrive or eight seconds pass.
        while (received < kLaunches - 1 && std::chrono::steady_clock::now() < end) {
          outcome->server->serve_for(20ms, [&](host::SecondLaunch) { ++received; });
        }
        record[0] = 'F', record[1] = static_cast<char>(received);
      } else if (outcome) {
        record[0] = 'S', record[1] = outcome->delivered ? 1 : 0;
      }
      (void)::write(results[1], record, 2);
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(start_gate[0]);
  ::close(start_gate[1]);  // opens the gate: every read returns at once
  ::close(results[1]);
  int first_copies = 0, delivered = 0, received_by_first = -1;
  char record[2];
  // The read ends at end of file once every child has exited, since the parent closed its own
  // write end.
  while (::read(results[0], record, 2) == 2) {
    if (record[0] == 'F') ++first_copies, received_by_first = record[1];
    if (record[0] == 'S' && record[1] == 1) ++delivered;
  }
  ::close(results[0]);
  for (pid_t child : children) EXPECT_EQ(exit_status(child), 0);
  EXPECT_EQ(first_copies, 1);
  EXPECT_EQ(delivered, kLaunches - 1);
  EXPECT_EQ(received_by_first, kLaunches - 1);
}

TEST_F(SingleInstance, KilledFirstCopyDoesNotBlockTheNextStart) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  // The child serves nothing after reporting and pauses forever, so only the SIGKILL below ends
  // it.
  if (holder == 0) {
    auto outcome = start();
    (void)::write(ready[1], outcome && outcome->server ? "R" : "X", 1);
    for (;;) ::pause();
  }
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ASSERT_EQ(state, 'R');
  const auto paths = *instance_paths(options());
  ASSERT_TRUE(std::filesystem::exists(paths.socket));
  ::kill(holder, SIGKILL);
  exit_status(holder);
  // The dead copy's socket file is still there; the kernel has dropped its lock.
  ASSERT_TRUE(std::filesystem::exists(paths.socket));

  auto next = start();
  ASSERT_TRUE(next.has_value()) << next.error().message;
  ASSERT_TRUE(next->server.has_value());
  const pid_t second = launch_second_copy({"/usr/bin/velmora"}, "/w", "");
  serve_until(*next->server, 1);
  EXPECT_EQ(exit_status(second), 0);
  EXPECT_EQ(m_received.size(), 1u);

  // Ending the first copy removes its socket and frees the lock for the next start.
  next->server.reset();
  EXPECT_FALSE(std::filesystem::exists(paths.socket));
  auto after = start();
  ASSERT_TRUE(after && after->server);
}

TEST_F(SingleInstance, SilentAndGarbageClientsDoNotHoldUpTheFirstCopy) {
  auto first = start();
  ASSERT_TRUE(first && first->server);
  const auto socket_path = instance_paths(options())->socket;
  auto connect_raw = [&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  const int silent = connect_raw();
  // The half connection sends four bytes of a header and then nothing.
  const int half = connect_raw();
  (void)::write(half, "\x07\x06\0\0", 4);  // a header that never ends
  const int garbage = connect_raw();
  // Twelve 0xFF bytes make a full header whose length field far exceeds any limit.
  std::string oversized(12, '\xFF');
  (void)::write(garbage, oversized.data(), oversized.size());

  const pid_t second = launch_second_copy({"/usr/bin/velmora", "--x"}, "/w", "");
  serve_until(*first->server, 1);
  EXPECT_EQ(exit_status(second), 0);
  ASSERT_EQ(m_received.size(), 1u);
  EXPECT_EQ(m_received[0].args.back(), "--x");

  // The garbage sender was dropped without an answer.
  char byte;
  // With MSG_DONTWAIT a still-open connection with nothing to read would return -1 rather than 0,
  // so 0 proves the peer was closed.
  EXPECT_EQ(::recv(garbage, &byte, 1, MSG_DONTWAIT), 0);
  for (int fd : {silent, half, garbage}) ::close(fd);
}

TEST_F(SingleInstance, UnreachableRunningCopyIsGivenUpUnlessItsLockIsFreed) {
  LockHolder holder(instance_paths(options())->lock);
  ASSERT_TRUE(holder.holding());

  // The holder keeps the lock but never listens, so with only four looks the start gives up: no
  // server and nothing delivered.
  SingleInstanceOptions few_looks = options();
  few_looks.looks = 4;
  auto gave_up = start({"/usr/bin/velmora"}, &few_looks);
  ASSERT_TRUE(gave_up.has_value());
  EXPECT_FALSE(gave_up->server.has_value());
  EXPECT_FALSE(gave_up->delivered);

  // The holder ends while a new launch is still looking: that launch becomes the first copy.
  auto took_over = [&] {
    // The releaser is joined when the lambda returns, after start() has finished. The test expects
    // the default number of looks to outlast the 100 ms delay.
    auto releaser = holder.release_after(100ms);
    return start();
  }();
  ASSERT_TRUE(took_over.has_value());
  EXPECT_TRUE(took_over->server.has_value());
}

// The program file's quick hand-over: it reaches a running copy, but never becomes the first
// copy itself, never creates the lock file and never keeps the lock.
TEST_F(SingleInstance, HandOverOnlyReachesARunningCopyAndLeavesTheLockAlone) {
  const auto paths = *instance_paths(options());
  const std::vector<std::string> args{"/opt/velmora/velmora", "--hidden"};
  const auto hand_over = [&](const SingleInstanceOptions& custom) {
    return hand_over_to_running_copy(custom, args, "/home/ann", "tok");
  };
  // Nobody ever ran: no lock file, and none made.
  EXPECT_EQ(hand_over(options()), HandOver::no_running_copy);
  EXPECT_FALSE(std::filesystem::exists(paths.lock));

  {
    auto first = start();
    ASSERT_TRUE(first && first->server);
    const pid_t child = ::fork();
    // The hand-over runs in a child so that this process can serve it.
    if (child == 0) ::_exit(hand_over(options()) == HandOver::handed_over ? 0 : 1);
    serve_until(*first->server, 1);
    EXPECT_EQ(exit_status(child), 0);
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_EQ(m_received[0].args, args);
    EXPECT_EQ(m_received[0].working_dir, "/home/ann");
    EXPECT_EQ(m_received[0].token, "tok");
  }
  // That copy ended; its lock file stays behind, free.
  EXPECT_EQ(hand_over(options()), HandOver::no_running_copy);

  {
    LockHolder holder(paths.lock);
    ASSERT_TRUE(holder.holding());
    SingleInstanceOptions few_looks = options();
    few_looks.looks = 4;
    // With the lock held and no one listening, the limited looks end in unreachable instead of a
    // start.
    EXPECT_EQ(hand_over(few_looks), HandOver::unreachable);
    // Freed while looking: the caller is told to start in full, and the lock is not kept.
    auto releaser = holder.release_after(100ms);
    EXPECT_EQ(hand_over(options()), HandOver::no_running_copy);
  }
  // A full start can become the first copy only if no hand-over above left the lock held.
  auto after = start();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(after->server.has_value()) << "the quick hand-over kept the lock";
}

TEST(RuntimeDir, FallsBackToAPrivateDirectoryUnderTmpdir) {
  TempDir tmp;
  // With no XDG_RUNTIME_DIR, the directory is taken under TMPDIR and named with the user id.
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());

  auto dir = runtime_dir();
  ASSERT_TRUE(dir.has_value()) << dir.error().message;
  EXPECT_EQ(*dir, tmp / ("com.velmora.desktop-" + std::to_string(::getuid())));
  struct stat info{};
  ASSERT_EQ(::stat(dir->c_str(), &info), 0);
  // Only the owner may enter it: mode 0700.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(runtime_dir().has_value());  // the second time it exists already

  // A directory others can enter, or a link planted in its place, is refused.
  ::chmod(dir->c_str(), 0755);
  // After the chmod above, a directory others can enter is refused rather than repaired.
  EXPECT_FALSE(runtime_dir().has_value());
  std::filesystem::remove(*dir);
  // A symbolic link to another directory in its place is refused too.
  std::filesystem::create_directory_symlink(tmp.path(), *dir);
  EXPECT_FALSE(runtime_dir().has_value());
}

}  // namespace
}  // namespace velmora::posix
