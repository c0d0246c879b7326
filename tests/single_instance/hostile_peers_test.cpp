// The running copy's socket against peers that are not a well-behaved second copy: silent
// ones, ones that send a huge or endless message, a hundred at once, one of another user.
// The running copy runs on the program's real event loop (no display needed); a timer on that
// loop measures how long it is ever kept from turning.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator statistics (GCC ships no header that declares them).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "core/single_instance_codec.hpp"
#include "host/gtk/application.hpp"
#include "host/posix/single_instance.hpp"
#include "host/posix/socket_single_instance.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Received {
  std::vector<std::string> args;
  std::string token;
};

// Turns the default main context until `done` or the timeout.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A timer on the loop every 10 ms; the longest gap between two of its runs is how long
// the loop was kept from turning.
class LoopProbe {
 public:
  explicit LoopProbe(host::Application& app) : m_app(app) { arm(); }
  Clock::duration longest_gap() const { return m_longest; }

 private:
  void arm() {
    m_last = Clock::now();
    m_timer = m_app.run_after(10ms, [this] {
      m_longest = std::max(m_longest, Clock::now() - m_last);
      arm();
    });
  }
  host::Application& m_app;
  std::unique_ptr<host::Watch> m_timer;
  Clock::time_point m_last;
  Clock::duration m_longest{};
};

// The memory the process holds: its resident pages, or under AddressSanitizer the heap's
// live bytes, since there freed blocks wait in the sanitizer's quarantine (hundreds of MiB)
// before they are reused and stay resident meanwhile.
std::size_t memory_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

int connect_to(const std::filesystem::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends all of `bytes`; false once the running copy has dropped the connection.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// True when the connection was closed without an answer (within five seconds).
bool closed_unanswered(int fd) {
  timeval wait{.tv_sec = 5, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char byte;
  return ::recv(fd, &byte, 1, 0) == 0;
}

// A header announcing a payload of `size` bytes in the launch format.
std::string header(std::uint32_t size) {
  std::string bytes(single_instance::kHeaderSize, '\0');
  const std::uint64_t format = single_instance::kFormatZeroSeparated;
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(format >> (8 * i));
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>(size >> (8 * i));
  return bytes;
}

class HostilePeers : public ::testing::Test {
 protected:
  void SetUp() override {
    auto role = m_instance.claim(std::vector<std::string>{});
    ASSERT_TRUE(role) << role.error().message;
    ASSERT_EQ(*role, host::SingleInstance::Role::first);
    m_instance.serve(m_app, [this](host::SecondLaunch launch) {
      m_received.push_back({std::move(launch.args), std::move(launch.activation_token)});
    });
    m_socket = posix::instance_paths(m_options)->socket;
  }

  // A real second copy, from another thread while this one turns the loop.
  bool hand_over(const std::string& argument) {
    auto second = std::async(std::launch::async, [&] {
      auto outcome = posix::start_single_instance(m_options, std::vector<std::string>{"/opt/velmora", argument},
                                                  "/home/ann", "token-" + argument);
      return outcome && !outcome->server && outcome->delivered;
    });
    pump_until([&] { return second.wait_for(0s) == std::future_status::ready; });
    return second.wait_for(0s) == std::future_status::ready && second.get();
  }

  testing::TempDir m_dir;
  posix::SingleInstanceOptions m_options{.identifier = "test.hostile", .directory = m_dir.path()};
  gtk::Application m_app{host::AppDefinition{}};
  std::vector<Received> m_received;
  posix::SocketSingleInstance m_instance{m_options};
  std::filesystem::path m_socket;
};

// A hundred silent peers and a hundred that send most of a full-size message and stall,
// one announcing more than the limit and one that never stops sending, all at once: the
// loop keeps turning, the running copy holds a bounded number of them (memory and
// descriptors), the oversized and endless ones are cut off, and a real second copy that
// comes afterwards is still served.
TEST_F(HostilePeers, FloodOfSilentHugeAndEndlessSendersHoldsNothingUp) {
  LoopProbe probe(m_app);
  const std::size_t memory_before = memory_in_use();
  const std::size_t descriptors_before = open_descriptors();

  struct Flood {
    std::vector<int> held;  // connections the peers keep open
    bool oversized_cut = false;
    std::size_t endless_sent = 0;
    bool endless_cut = false;
  };
  auto flood = std::async(std::launch::async, [&] {
    Flood f;
    for (int i = 0; i < 100; ++i) f.held.push_back(connect_to(m_socket));
    const std::string most_of_a_message =
        header(single_instance::kMaxPayload) + std::string(single_instance::kMaxPayload - 16, 'x');
    for (int i = 0; i < 100; ++i) {
      const int fd = connect_to(m_socket);
      (void)send_all(fd, most_of_a_message);  // a dropped one fails part-way: as it should
      f.held.push_back(fd);
    }
    const int oversized = connect_to(m_socket);
    (void)send_all(oversized, header(single_instance::kMaxPayload + 1));
    f.oversized_cut = closed_unanswered(oversized);
    ::close(oversized);

    const int endless = connect_to(m_socket);
    const std::string chunk = header(single_instance::kMaxPayload) + std::string(65536, 'y');
    const auto give_up = Clock::now() + 20s;
    while (Clock::now() < give_up && send_all(endless, f.endless_sent == 0 ? chunk : chunk.substr(12))) {
      f.endless_sent += chunk.size();
    }
    f.endless_cut = Clock::now() < give_up;
    ::close(endless);
    return f;
  });
  ASSERT_TRUE(pump_until([&] { return flood.wait_for(0s) == std::future_status::ready; }, 60s));
  Flood f = flood.get();
  pump_until([] { return false; }, 200ms);  // whatever the peers sent last is read

  EXPECT_TRUE(f.oversized_cut) << "a message announcing more than the limit was not dropped";
  EXPECT_TRUE(f.endless_cut) << "an endless sender was never cut off";
  EXPECT_LT(f.endless_sent, 8u << 20) << "the running copy read an endless message for " << f.endless_sent << " bytes";
  const std::size_t held_by_peers = f.held.size();
  EXPECT_LT(open_descriptors(), descriptors_before + held_by_peers + 32)
      << "the running copy keeps a descriptor for every peer";
  EXPECT_LT(memory_in_use(), memory_before + (48u << 20))
      << "the running copy buffers " << (memory_in_use() - memory_before) / (1u << 20) << " MiB for stalled peers";

  EXPECT_TRUE(hand_over("--later")) << "a real second copy was not served during the flood";
  ASSERT_EQ(m_received.size(), 1u);
  EXPECT_EQ(m_received[0].args, (std::vector<std::string>{"/opt/velmora", "--later"}));
  EXPECT_LT(probe.longest_gap(), 500ms) << "the loop was held up for "
                                        << std::chrono::duration_cast<std::chrono::milliseconds>(probe.longest_gap()).count()
                                        << " ms";
  for (int fd : f.held) ::close(fd);
}

// Only a copy run by the same user may hand a launch over. A peer of another user (a child
// that becomes `nobody`) that sends a valid launch is closed unanswered and shows nothing.
TEST_F(HostilePeers, PeerOfAnotherUserIsClosedUnanswered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user (nobody)";
  // File permissions would stop the peer before the credential check does; open them,
  // from this test's own private directory (its TMPDIR's parent) down to the socket.
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path last = tmp ? std::filesystem::path(tmp).parent_path() : m_dir.path();
  for (auto dir = m_dir.path();; dir = dir.parent_path()) {
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0) << dir;
    if (dir == last || dir == dir.parent_path()) break;
  }
  ASSERT_EQ(::chmod(m_socket.c_str(), 0777), 0);
  const std::string launch = single_instance::encode_message(
      {.dw_data = single_instance::kFormatZeroSeparated, .payload = single_instance::encode_payload("/", {})});
  enum : int { kAnswered = 0, kClosedUnanswered = 3, kCannotConnect = 4, kCannotSwitch = 5 };

  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls from here on: the parent has threads.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(kCannotSwitch);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(kCannotConnect);
    (void)::send(fd, launch.data(), launch.size(), MSG_NOSIGNAL);
    char reply[single_instance::kReplySize];
    ::_exit(::recv(fd, reply, sizeof reply, 0) > 0 ? kAnswered : kClosedUnanswered);
  }
  int status = -1;
  ASSERT_TRUE(pump_until([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kCannotConnect) {
    GTEST_SKIP() << "nobody cannot reach " << m_socket << " (a parent directory is closed to it)";
  }
  ASSERT_NE(WEXITSTATUS(status), kCannotSwitch) << "could not become nobody";
  EXPECT_EQ(WEXITSTATUS(status), kClosedUnanswered) << "the peer of another user was answered";
  EXPECT_TRUE(m_received.empty());
  EXPECT_EQ(m_instance.open_connections(), 0u);

  EXPECT_TRUE(hand_over("--same-user")) << "the same user's second copy is still served";
  EXPECT_EQ(m_received.size(), 1u);
}

}  // namespace
}  // namespace velmora
