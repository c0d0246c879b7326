// The tray icon against an in-memory host: what it is created with, which clicks and menu
// items do what, Quit's order, and the unread badge on the tray, the overlay and the
// launcher.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "core/badge.hpp"
#include "shell/app_state.hpp"
#include "shell/badge.hpp"
#include "shell/tray.hpp"
#include "shell/user_settings.hpp"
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

TEST_F(Tray, CreatedWithThePlainIconTheNameAndTheFullMenuInOrder) {
  hooks.check_for_updates = [this](host::Application&) { calls.push_back("check"); };
  ASSERT_TRUE(create_tray(app, hooks));
  const auto& options = app.main_tray().options;
  EXPECT_EQ(options.id, "main");
  EXPECT_EQ(options.image, badge::tray_icon_image(false).value());
  EXPECT_EQ(options.other_sizes, badge::tray_icon_other_sizes(false).value());
  EXPECT_EQ(options.tooltip, "Velmora");
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& item : options.menu) items.emplace_back(item.id, item.text);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"open", "_Open Velmora"},      {"reload", "_Reload"},   {"mute", "_Mute notifications"},
      {"autostart", "_Start at login"}, {"check-updates", "_Check for updates"},
      {"about", "_About Velmora"},    {"quit", "_Quit"},
  };
  EXPECT_EQ(items, expected);
  // Every item has an access key of its own.
  std::set<char> keys;
  for (const auto& item : options.menu) {
    const auto mark = item.text.find('_');
    ASSERT_NE(mark, std::string::npos) << item.text;
    EXPECT_TRUE(keys.insert(static_cast<char>(std::tolower(item.text[mark + 1]))).second) << item.text;
  }
  EXPECT_EQ(options.menu[2].kind, host::TrayMenuItem::Kind::check);
  EXPECT_EQ(options.menu[3].kind, host::TrayMenuItem::Kind::check);

  // Without the self-updater there is nothing to check.
  FakeApplication other;
  hooks.check_for_updates = {};
  ASSERT_TRUE(create_tray(other, hooks));
  for (const auto& item : other.main_tray().options.menu) EXPECT_NE(item.id, "check-updates");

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

// Launch at login in memory; `fail` makes switching fail after nothing changed.
struct MemoryLaunchAtLogin final : LaunchAtLogin {
  Result<bool> is_enabled() override { return on; }
  Result<void> enable() override {
    if (fail) return velmora::fail("Permission denied");
    on = true;
    return {};
  }
  Result<void> disable() override {
    if (fail) return velmora::fail("Permission denied");
    on = false;
    return {};
  }
  bool on = false;
  bool fail = false;
};

TEST_F(Tray, CheckItemsFlipTheRealSettingAndShowWhatItIs) {
  auto file = std::make_shared<test::FakeSettingsFile>();
  file->text = R"({"muteNotifications": false})";
  UserSettings settings(file);
  MemoryLaunchAtLogin autostart;
  autostart.on = true;
  hooks.settings = &settings;
  hooks.launch_at_login = &autostart;
  ASSERT_TRUE(create_tray(app, hooks));
  auto& tray = app.main_tray();
  const auto checked = [&](std::string_view id) {
    for (const auto& item : tray.options.menu) {
      if (item.id == id) return item.checked;
    }
    return false;
  };
  EXPECT_FALSE(checked("mute"));
  EXPECT_TRUE(checked("autostart")) << "the mark starts from the real registration";

  tray.options.on_menu_item("mute");
  EXPECT_TRUE(settings.get().mute_notifications);
  EXPECT_TRUE(checked("mute"));
  EXPECT_NE(file->text.find("\"muteNotifications\": true"), std::string::npos) << "kept for the next start";

  tray.options.on_menu_item("autostart");
  EXPECT_FALSE(autostart.on);
  EXPECT_FALSE(checked("autostart"));

  // A switch that cannot be written leaves the mark on the real state.
  autostart.fail = true;
  tray.options.on_menu_item("autostart");
  EXPECT_FALSE(checked("autostart"));

  // Changed elsewhere (the page's set_autostart): the menu shows it when it next opens.
  autostart.on = true;
  tray.options.on_menu_opening();
  EXPECT_TRUE(checked("autostart"));
}

TEST_F(Tray, ReloadCheckAndAboutGoToTheirHooks) {
  hooks.reload = [this](host::Application&) { calls.push_back("reload"); };
  hooks.check_for_updates = [this](host::Application&) { calls.push_back("check"); };
  hooks.about = [this](host::Application&) { calls.push_back("about"); };
  ASSERT_TRUE(create_tray(app, hooks));
  for (const char* item : {"reload", "check-updates", "about"}) app.main_tray().options.on_menu_item(item);
  EXPECT_EQ(calls, (std::vector<std::string>{"reload", "check", "about"}));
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
    EXPECT_EQ(tray.other_sizes_given.back(), badge::tray_icon_other_sizes(row.badge.count != 0).value());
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
