// The window-state, single-instance and exit pieces of the shell against the in-memory
// host: what a restore asks of the window, when the file is written, and how the first
// copy serves hand-overs from its event loop.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/single_instance_codec.hpp"
#include "fake_host.hpp"
#include "shell/exit.hpp"
#include "shell/single_instance_service.hpp"
#include "shell/window_state_service.hpp"

namespace velmora {
namespace {

using test::FakeApplication;
using window_state::StateTable;
using window_state::WindowState;

// A window-state service over an in-memory file.
struct StateFixture {
  explicit StateFixture(StateTable saved = {})
      : service(window_state::kProgramSelection, [saved] { return saved; },
                [this](std::string_view text) -> Result<void> {
                  writes.emplace_back(text);
                  quitting_at_write.push_back(state.quitting());
                  return {};
                }) {
    EXPECT_TRUE(service.start(app));
  }

  test::FakeWindow& create() {
    host::WindowOptions options{.label = "main", .title = "Velmora", .inner_size = {1280, 832}};
    options.visible = false;
    auto* window = static_cast<test::FakeWindow*>(*app.create_window(options));
    service.window_created(*window);
    return *window;
  }

  void event(test::FakeWindow& window, host::WindowEvent::Kind kind) {
    host::WindowEvent e{};
    e.kind = kind;
    service.window_event(window, e);
  }

  FakeApplication app;
  AppState state;
  std::vector<std::string> writes;
  std::vector<bool> quitting_at_write;
  WindowStateService service;
};

TEST(WindowStateService, RestoreMakesTheRequestsInOrderAndNeverShows) {
  struct Row {
    const char* name;
    WindowState saved;
    std::vector<std::string> requests;
  };
  const Row rows[] = {
      {"on the screen", {.width = 900, .height = 600, .x = 100, .y = 50, .prev_x = 10, .prev_y = 10},
       {"move 100,50", "resize 900x600", "unfullscreen"}},
      // The maximised window goes to where it was before, so that restoring returns there.
      {"maximised", {.width = 900, .height = 600, .x = 0, .y = 0, .prev_x = 300, .prev_y = 200, .maximized = true},
       {"move 300,200", "resize 900x600", "maximize", "unfullscreen"}},
      {"on a screen that is gone keeps the size",
       {.width = 900, .height = 600, .x = 3000, .y = 50, .prev_x = 0, .prev_y = 0},
       {"resize 900x600", "unfullscreen"}},
      {"full screen", {.width = 900, .height = 600, .x = 5, .y = 5, .fullscreen = true},
       {"move 5,5", "resize 900x600", "fullscreen"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StateFixture f({{"main", row.saved}});
    EXPECT_EQ(f.create().requests, row.requests);
    EXPECT_TRUE(f.writes.empty());
  }
}

TEST(WindowStateService, FirstRunCapturesTheWindowAndMovesAloneNeverWrite) {
  StateFixture f;
  test::FakeWindow& window = f.create();
  EXPECT_TRUE(window.requests.empty());
  EXPECT_EQ(f.service.entry("main")->width, 1280u);

  window.placement.outer_x = 40;
  window.placement.outer_y = 60;
  f.event(window, host::WindowEvent::Kind::moved);
  window.placement.minimized = true;  // moves of a minimised window are not recorded
  window.placement.outer_x = -32000;
  f.event(window, host::WindowEvent::Kind::moved);
  window.size = {1000, 700};
  f.event(window, host::WindowEvent::Kind::resized);
  EXPECT_TRUE(f.writes.empty());
  const WindowState moved = *f.service.entry("main");
  EXPECT_EQ(std::pair(moved.x, moved.y), std::pair(40, 60));
  EXPECT_EQ(moved.width, 1280u) << "the size is read at a close or a save, not on resize";

  // A close request refreshes the entry, still without writing.
  window.placement.minimized = false;
  window.placement.outer_x = 40;
  f.event(window, host::WindowEvent::Kind::close_requested);
  EXPECT_EQ(f.service.entry("main")->width, 1000u);
  EXPECT_TRUE(f.writes.empty());

  // The application's exit writes the whole table, refreshed from the window.
  window.size = {1100, 750};
  f.service.application_exiting();
  ASSERT_EQ(f.writes.size(), 1u);
  auto written = window_state::parse_file_text(f.writes.back());
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(written->at("main"), (WindowState{.width = 1100, .height = 750, .x = 40, .y = 60, .prev_x = 0,
                                              .prev_y = 0}));
}

TEST(WindowStateService, UnreadableWindowKeepsItsEntryDestroyedWindowIsNoLongerRead) {
  StateFixture f({{"main", {.width = 900, .height = 600, .x = 1, .y = 2}}});
  test::FakeWindow& window = f.create();
  window.fail_snapshot = true;
  ASSERT_TRUE(f.service.save_all());
  EXPECT_EQ(window_state::parse_file_text(f.writes.back())->at("main").width, 900u);

  window.fail_snapshot = false;
  window.size = {1234, 567};
  f.event(window, host::WindowEvent::Kind::destroyed);
  ASSERT_TRUE(f.service.save_all());
  EXPECT_EQ(window_state::parse_file_text(f.writes.back())->at("main").width, 900u);
}

TEST(PrepareForExit, SetsQuittingBeforeItSaves) {
  StateFixture f;
  f.create();
  prepare_for_exit(f.state, f.service);
  EXPECT_TRUE(f.state.quitting());
  EXPECT_EQ(f.quitting_at_write, std::vector<bool>{true});
}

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

TEST(SingleInstanceService, FirstCopyServesHandOversFromItsLoopAndDropsSilentSenders) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                    ("si-service-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const posix::SingleInstanceOptions options{.identifier = "test.instance", .directory = dir};
  struct Received {
    std::vector<std::string> args;
    std::string dir;
    std::string token;
  };
  std::vector<Received> received;
  FakeApplication app;
  SingleInstanceService first(
      {"/opt/velmora/velmora"},
      [&](host::Application&, std::vector<std::string> args, std::string working_dir, std::string token) {
        received.push_back({std::move(args), std::move(working_dir), std::move(token)});
      },
      options);
  auto started = first.start(app);
  ASSERT_TRUE(started);
  EXPECT_FALSE(started->end_process);

  // A sender that connects and says nothing waits for its deadline, not for ever.
  const int silent = connect_to(posix::instance_paths(options)->socket);

  // A second copy (another thread; the first copy's loop is this one) hands over and ends.
  auto second = std::async(std::launch::async, [&] {
    posix::SingleInstanceOptions quick = options;
    auto outcome = posix::start_single_instance(quick, std::vector<std::string>{"/opt/velmora/velmora", "--hidden"},
                                                "/home/ann", "token-1");
    return outcome && !outcome->server && outcome->delivered;
  });
  while (second.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) pump(app, false);
  EXPECT_TRUE(second.get());
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"/opt/velmora/velmora", "--hidden"}));
  EXPECT_EQ(received[0].dir, "/home/ann");
  EXPECT_EQ(received[0].token, "token-1");

  pump(app, false);
  EXPECT_EQ(first.open_connections(), 1u) << "the silent sender is still within its time";
  pump(app, true);  // its deadline passes
  EXPECT_EQ(first.open_connections(), 0u);
  char byte;
  EXPECT_EQ(::recv(silent, &byte, 1, 0), 0) << "dropped without an answer";
  ::close(silent);

  // A service in the same place now is a second copy: it ends the build with status 0.
  SingleInstanceService later({"/opt/velmora/velmora"}, {}, {.identifier = "test.instance", .directory = dir,
                                                             .looks = 2, .look_interval = std::chrono::milliseconds(1),
                                                             .send_timeout = std::chrono::milliseconds(50)});
  auto ended = later.start(app);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->end_process);
  EXPECT_EQ(ended->exit_status, 0);

  // Before an installer takes over, the first copy lets go of socket and lock while it is
  // still running: the copy the installer starts is the first copy at once.
  first.before_process_exit();
  EXPECT_FALSE(std::filesystem::exists(posix::instance_paths(options)->socket));
  SingleInstanceService next({"/opt/velmora/velmora"}, {}, options);
  auto took_over = next.start(app);
  ASSERT_TRUE(took_over);
  EXPECT_FALSE(took_over->end_process);
  std::filesystem::remove_all(dir);
}

TEST(OnSecondInstance, HandsTheTokenToTheMainWindowBeforeShowingIt) {
  FakeApplication app;
  (void)app.create_window({.label = "main"});
  std::vector<std::string> order;
  on_second_instance(app, "desktop-token", [&] { order = app.main_window().requests; });
  EXPECT_EQ(order, std::vector<std::string>{"startup_id desktop-token"});
  on_second_instance(app, "", [&] { order = app.main_window().requests; });
  EXPECT_EQ(order.size(), 1u) << "no token, nothing handed over";
}

}  // namespace
}  // namespace velmora
