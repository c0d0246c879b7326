// Window events: a resize lays the views out again, a close hides or minimises.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_host.hpp"
#include "shell/main_window.hpp"
#include "shell/main_window_test_settings.hpp"
#include "shell/title_bar.hpp"
#include "shell/window_events.hpp"

namespace velmora {
namespace {

using test::FakeApplication;
using test::main_window_settings;

TEST(WindowEvents, ResizeRelaysBothViewsAndSyncsTheBar) {
  FakeApplication app;
  AppState state;
  ASSERT_TRUE(compose_main_window(app, main_window_settings(), {}, state));
  app.finish_first_page();
  state.set_theme("dark");
  auto& window = app.main_window();
  window.size = {1920, 1080};
  window.maximized = true;
  host::WindowEvent event{};
  event.kind = host::WindowEvent::Kind::resized;
  on_window_event(app, state, {}, window, event);
  EXPECT_EQ(app.fake_view("titlebar").bounds, (host::LogicalRect{0, 0, 1920, 32}));
  EXPECT_EQ(app.fake_view("main").bounds, (host::LogicalRect{0, 32, 1920, 1048}));
  EXPECT_EQ(app.fake_view("titlebar").scripts.back(), title_bar_script("dark", true));
}

TEST(WindowEvents, CloseHidesUnlessQuitting) {
  FakeApplication app;
  AppState state;
  ASSERT_TRUE(compose_main_window(app, main_window_settings(), {}, state));
  auto& window = app.main_window();
  int saves = 0;
  const WindowEventHooks hooks{.save_window_state = [&] { ++saves; }, .apply_overlay_icon = {}};

  host::WindowEvent close{};
  close.kind = host::WindowEvent::Kind::close_requested;
  on_window_event(app, state, hooks, window, close);
  EXPECT_TRUE(close.prevent_close);
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(saves, 1);

  EXPECT_FALSE(state.start_quitting());
  window.requests.clear();
  host::WindowEvent quit{};
  quit.kind = host::WindowEvent::Kind::close_requested;
  on_window_event(app, state, hooks, window, quit);
  EXPECT_FALSE(quit.prevent_close);
  EXPECT_TRUE(window.requests.empty());
  EXPECT_EQ(saves, 1);
}

TEST(WindowEvents, CloseMinimisesWhileNoTrayIconIsShown) {
  FakeApplication app;
  AppState state;
  ASSERT_TRUE(compose_main_window(app, main_window_settings(), {}, state));
  auto& window = app.main_window();
  bool tray_shown = false;
  int saves = 0;
  const WindowEventHooks hooks{.save_window_state = [&] { ++saves; },
                               .apply_overlay_icon = {},
                               .tray_shown = [&] { return tray_shown; }};
  window.requests.clear();
  for (bool shown : {false, true}) {
    tray_shown = shown;
    host::WindowEvent close{};
    close.kind = host::WindowEvent::Kind::close_requested;
    on_window_event(app, state, hooks, window, close);
    EXPECT_TRUE(close.prevent_close);
  }
  // The tray is asked at each close: a notification area that appeared later takes over.
  EXPECT_EQ(window.requests, (std::vector<std::string>{"minimize", "hide"}));
  EXPECT_EQ(saves, 2);
}

}  // namespace
}  // namespace velmora
