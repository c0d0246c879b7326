// The tray icon against an in-memory host: what it is created with, which clicks and menu
// items do what, Quit's order, and the unread badge on the tray, the overlay and the
// launcher.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/badge.hpp"
#include "shell/app_state.hpp"
#include "shell/badge.hpp"
#include "shell/tray.hpp"
#include "support/fake_host.hpp"
#include "support/png.hpp"

namespace velmora {
namespace {

using test::FakeApplication;
using Event = host::TrayEvent;

class Tray : public ::testing::Test {
 protected:
  Tray() {
    (void)app.create_window({.label = "main"});
    hooks.show_main_window = [this](host::Application&) { calls.push_back("show"); };
    hooks.install_pending = [this](host::Application&) {
      calls.push_back("install_pending");
      return update_installed;
    };
    hooks.prepare_for_exit = [this](host::Application&) {
      calls.push_back(app.exit_status ? "prepare after exit!" : "prepare_for_exit");
    };
  }

  FakeApplication app;
  TrayHooks hooks;
  std::vector<std::string> calls;
  bool update_installed = false;
};

TEST_F(Tray, CreatedWithThePlainIconTheNameAndTheTwoItems) {
  ASSERT_TRUE(create_tray(app, hooks));
  const auto& options = app.main_tray().options;
  EXPECT_EQ(options.id, "main");
  EXPECT_EQ(options.image, badge::tray_icon_image(false).value());
  EXPECT_EQ(options.tooltip, "Velmora");
  ASSERT_EQ(options.menu.size(), 2u);
  EXPECT_EQ(options.menu[0].id, "open");
  EXPECT_EQ(options.menu[0].text, "Open Velmora");
  EXPECT_EQ(options.menu[1].id, "quit");
  EXPECT_EQ(options.menu[1].text, "Quit");

  FakeApplication refusing;
  refusing.fail_tray = true;
  auto failed = create_tray(refusing, hooks);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no notification area");
}

// Without a notification area a hidden window could only come back through a second
// launch: it goes to the taskbar instead, minimised.
TEST_F(Tray, ANotificationAreaGoingAwayBringsAHiddenWindowToTheTaskbar) {
  ASSERT_TRUE(create_tray(app, hooks));
  const auto& shown_changed = app.main_tray().options.on_shown_changed;
  ASSERT_TRUE(shown_changed);
  struct Row {
    const char* name;
    bool window_visible;
    bool tray_shown;
    bool fail_snapshot;
    std::vector<std::string> requests;
  } rows[] = {
      {"hidden, tray gone", false, false, false, {"minimize", "show"}},
      {"visible, tray gone", true, false, false, {}},
      {"hidden, tray back", false, true, false, {}},
      {"visibility unknown", false, false, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto& window = app.main_window();
    window.visible = row.window_visible;
    window.fail_snapshot = row.fail_snapshot;
    window.requests.clear();
    shown_changed(row.tray_shown);
    EXPECT_EQ(window.requests, row.requests);
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(Tray, OnlyAReleasedLeftClickShowsTheWindow) {
  ASSERT_TRUE(create_tray(app, hooks));
  const auto& on_event = app.main_tray().options.on_event;
  struct Row {
    const char* name;
    Event event;
    bool shows;
  } rows[] = {
      {"left release", {Event::Kind::click, Event::Button::left, Event::State::released}, true},
      {"left press", {Event::Kind::click, Event::Button::left, Event::State::pressed}, false},
      {"right release (the menu's)", {Event::Kind::click, Event::Button::right, Event::State::released}, false},
      {"middle release", {Event::Kind::click, Event::Button::middle, Event::State::released}, false},
      {"double click", {Event::Kind::double_click, Event::Button::left, Event::State::released}, false},
      {"pointer enter", {Event::Kind::pointer_enter, Event::Button::left, Event::State::released}, false},
      {"pointer move", {Event::Kind::pointer_move, Event::Button::left, Event::State::released}, false},
      {"pointer leave", {Event::Kind::pointer_leave, Event::Button::left, Event::State::released}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    calls.clear();
    on_event(row.event);
    EXPECT_EQ(calls, row.shows ? std::vector<std::string>{"show"} : std::vector<std::string>{});
  }
}

TEST_F(Tray, MenuOpenShowsQuitPreparesThenExitsWithZero) {
  ASSERT_TRUE(create_tray(app, hooks));
  const auto& on_menu = app.main_tray().options.on_menu_item;
  on_menu("open");
  on_menu("elsewhere");
  EXPECT_EQ(calls, std::vector<std::string>{"show"});
  EXPECT_FALSE(app.exit_status);

  calls.clear();
  on_menu("quit");
  EXPECT_EQ(calls, (std::vector<std::string>{"install_pending", "prepare_for_exit"}));
  EXPECT_EQ(app.exit_status, 0);
}

TEST_F(Tray, QuitWithAnUpdateInstallingLeavesTheExitToTheInstallation) {
  update_installed = true;
  ASSERT_TRUE(create_tray(app, hooks));
  app.main_tray().options.on_menu_item("quit");
  EXPECT_EQ(calls, std::vector<std::string>{"install_pending"});
  EXPECT_FALSE(app.exit_status);
}

TEST_F(Tray, BadgeReachesTheTrayTheOverlayAndTheLauncher) {
  ASSERT_TRUE(create_tray(app, hooks));
  AppState state;
  const BadgeOutlets outlets{.overlay = std::make_shared<WindowOverlayIcon>(),
                             .tray = std::make_shared<TrayIconBadge>()};
  const RgbaImage red = testing::filled(16, 16, 220, 30, 30);
  const std::string red_url = testing::png_data_url(red);
  const std::vector<std::uint8_t> jpeg_bytes{0xff, 0xd8, 0xff};
  struct Row {
    const char* name;
    Badge badge;
    std::optional<RgbaImage> overlay;
    std::string tooltip;
  } rows[] = {
      {"count and image", {3, red_url}, red, "Velmora \u00B7 3 unread"},
      {"no count, an image", {0, red_url}, std::nullopt, "Velmora"},
      {"count, no image", {12, ""}, std::nullopt, "Velmora \u00B7 12 unread"},
      {"count, JPEG data URL", {5, "data:image/jpeg;base64," + base64::encode(jpeg_bytes)}, std::nullopt,
       "Velmora \u00B7 5 unread"},
      {"largest count", {4294967295u, ""}, std::nullopt, "Velmora \u00B7 4294967295 unread"},
  };
  auto& window = app.main_window();
  auto& tray = app.main_tray();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    update_badge(app, state, outlets, row.badge);
    EXPECT_EQ(state.badge(), row.badge);
    // Every time a request: a bad image takes an earlier overlay down.
    ASSERT_FALSE(window.overlays.empty());
    EXPECT_EQ(window.overlays.back(), row.overlay);
    EXPECT_EQ(app.launcher_counts.back(), row.badge.count);
    EXPECT_EQ(tray.tooltips.back(), row.tooltip);
    EXPECT_EQ(tray.images.back(), badge::tray_icon_image(row.badge.count != 0).value());
  }
  EXPECT_EQ(window.overlays.size(), std::size(rows));
}

TEST_F(Tray, BadgeWithoutWindowOrTrayStillReachesTheOthers) {
  AppState state;
  const BadgeOutlets outlets{.overlay = std::make_shared<WindowOverlayIcon>(),
                             .tray = std::make_shared<TrayIconBadge>()};
  FakeApplication bare;  // neither a window nor a tray icon
  update_badge(bare, state, outlets, {7, ""});
  EXPECT_EQ(bare.launcher_counts, std::vector<std::uint32_t>{7});

  ASSERT_TRUE(bare.create_tray({.id = "main"}));
  update_badge(bare, state, outlets, {8, ""});
  EXPECT_EQ(bare.main_tray().tooltips, std::vector<std::string>{"Velmora \u00B7 8 unread"});
}

}  // namespace
}  // namespace velmora
