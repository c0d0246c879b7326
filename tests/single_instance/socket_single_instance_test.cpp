// The single-instance lock and socket as the shell's service uses them: the first copy
// serves hand-overs from its event loop and drops a silent sender at its deadline; a later
// copy hands over and is done.

#include "host/posix/socket_single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"

namespace velmora::posix {
namespace {

using test::FakeApplication;

// Fires every live watch and timer once; the fake loop has no readiness, and the service
// must cope with being woken for nothing.
void pump(FakeApplication& app, bool timers) {
  const auto watched = app.watched;  // callbacks may add more
  for (const auto& w : watched) {
    if (w->alive && (w->fd >= 0 || timers)) w->callback();
  }
}

int connect_to(const std::filesystem::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

TEST(SocketSingleInstance, FirstCopyServesHandOversFromItsLoopAndDropsSilentSenders) {
  testing::TempDir dir;
  const SingleInstanceOptions options{.identifier = "test.instance", .directory = dir.path()};
  std::vector<host::SecondLaunch> received;
  FakeApplication app;
  SocketSingleInstance first(options);
  auto role = first.claim(std::vector<std::string>{"--hidden"});
  ASSERT_TRUE(role) << role.error().message;
  EXPECT_EQ(*role, host::SingleInstance::Role::first);
  first.serve(app, [&](host::SecondLaunch launch) { received.push_back(std::move(launch)); });

  // A sender that connects and says nothing waits for its deadline, not for ever.
  const int silent = connect_to(instance_paths(options)->socket);

  // A second copy (another thread; the first copy's loop is this one) hands over and ends.
  auto second = std::async(std::launch::async, [&] {
    auto outcome = start_single_instance(options, std::vector<std::string>{"/opt/velmora/velmora", "--hidden"},
                                         "/home/ann", "token-1");
    return outcome && !outcome->server && outcome->delivered;
  });
  while (second.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) pump(app, false);
  EXPECT_TRUE(second.get());
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"/opt/velmora/velmora", "--hidden"}));
  EXPECT_EQ(received[0].working_dir, "/home/ann");
  EXPECT_EQ(received[0].activation_token, "token-1");

  pump(app, false);
  EXPECT_EQ(first.open_connections(), 1u) << "the silent sender is still within its time";
  pump(app, true);  // its deadline passes
  EXPECT_EQ(first.open_connections(), 0u);
  char byte;
  EXPECT_EQ(::recv(silent, &byte, 1, 0), 0) << "dropped without an answer";
  ::close(silent);

  // A copy in the same place now is a later copy: it hands over.
  SocketSingleInstance later({.identifier = "test.instance", .directory = dir.path(), .looks = 2,
                              .look_interval = std::chrono::milliseconds(1),
                              .send_timeout = std::chrono::milliseconds(50)});
  auto later_role = later.claim({});
  ASSERT_TRUE(later_role);
  EXPECT_EQ(*later_role, host::SingleInstance::Role::handed_over);

  // Before an installer takes over, the first copy lets go of socket and lock while it is
  // still running: the copy the installer starts is the first copy at once.
  first.release();
  EXPECT_FALSE(std::filesystem::exists(instance_paths(options)->socket));
  SocketSingleInstance next(options);
  auto next_role = next.claim({});
  ASSERT_TRUE(next_role);
  EXPECT_EQ(*next_role, host::SingleInstance::Role::first);
}

}  // namespace
}  // namespace velmora::posix
