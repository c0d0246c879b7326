// The window-state, single-instance and exit pieces of the shell against the in-memory
// host: what a restore asks of the window, when the file is written, and what the first and
// a later copy do.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_host.hpp"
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
      : service([saved] { return saved; },
                [this](std::string_view text) -> Result<void> {
                  writes.emplace_back(text);
                  quitting_at_write.push_back(state.quitting());
                  return {};
                }) {
    EXPECT_TRUE(service.start(app));
    app.services.push_back(&service);
  }

  // The application tells the service about the window, as the real one does.
  test::FakeWindow& create() {
    host::WindowOptions options{.label = "main", .title = "Velmora", .inner_size = {1280, 832}};
    options.visible = false;
    return static_cast<test::FakeWindow&>(**app.create_window(options));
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

TEST(SingleInstanceService, FirstCopyServesLaunchesAndALaterCopyEnds) {
  FakeApplication app;
  auto first = std::make_shared<test::FakeSingleInstance>();
  std::vector<host::SecondLaunch> received;
  SingleInstanceService service(first, {"--hidden"},
                                [&](host::Application& given, host::SecondLaunch launch) {
                                  EXPECT_EQ(&given, &app);
                                  received.push_back(std::move(launch));
                                });
  auto started = service.start(app);
  ASSERT_TRUE(started);
  EXPECT_FALSE(started->end_process);
  EXPECT_EQ(first->claimed_with, std::vector<std::string>{"--hidden"});
  ASSERT_TRUE(first->served) << "the first copy serves later launches";
  first->served({.args = {"/opt/velmora/velmora"}, .working_dir = "/home/ann", .activation_token = "t"});
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].activation_token, "t");

  // A later copy ends the build with status 0, and a lock that cannot be set up fails it.
  auto later = std::make_shared<test::FakeSingleInstance>();
  later->taken = true;
  auto ended = SingleInstanceService(later, {}, {}).start(app);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->end_process);
  EXPECT_EQ(ended->exit_status, 0);
  EXPECT_FALSE(later->served);

  auto broken = std::make_shared<test::FakeSingleInstance>();
  broken->fail_claim = "no runtime directory";
  auto failed = SingleInstanceService(broken, {}, {}).start(app);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no runtime directory");

  // Before an installer takes over, the first copy lets go of the lock while it is still
  // running.
  EXPECT_FALSE(first->released);
  service.before_process_exit();
  EXPECT_TRUE(first->released);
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
