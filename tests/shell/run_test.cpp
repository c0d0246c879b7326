// The program's start: the services in their order, the set-up steps, and the fatal
// messages, against a platform of fakes.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"
#include "shell/run.hpp"
#include "shell/services.hpp"

namespace velmora {
namespace {

using test::FakeApplication;

TEST(Setup, StepsRunInOrderAndTheFirstFailureStops) {
  FakeApplication app;
  std::vector<std::string> ran;
  const auto step = [&](const char* name, bool ok) {
    return [&ran, name, ok](host::Application&) -> Result<void> {
      ran.emplace_back(name);
      if (!ok) return fail(std::string(name) + " failed");
      return {};
    };
  };
  const auto later = [&](const char* name) { return [&ran, name](host::Application&) { ran.emplace_back(name); }; };

  SetupSteps steps{.add_capabilities = step("capabilities", true),
                   .create_tray = step("tray", true),
                   .compose_main_window = step("compose", true),
                   .apply_launch_at_login_default = later("launch-at-login"),
                   .spawn_updater = later("updater")};
  ASSERT_TRUE(setup(app, steps));
  EXPECT_EQ(ran, (std::vector<std::string>{"capabilities", "tray", "compose", "launch-at-login", "updater"}));

  ran.clear();
  steps.create_tray = step("tray", false);
  auto result = setup(app, steps);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "tray failed");
  EXPECT_EQ(ran, (std::vector<std::string>{"capabilities", "tray"}));
}

// A platform that starts the services in order and then runs set-up once, like the real
// one, without an event loop.
class FakePlatform final : public host::Platform {
 public:
  host::System system() override { return fakes.system(); }
  std::optional<std::string> take_environment_variable(std::string_view name) override {
    const auto found = environment.find(std::string(name));
    if (found == environment.end()) return std::nullopt;
    std::string value = found->second;
    environment.erase(found);
    return value;
  }
  Result<int> run(host::AppDefinition definition) override {
    if (!build_error.empty()) return fail(build_error);
    for (const auto& service : definition.services) {
      started.emplace_back(service->name());
      auto r = service->start(app);
      if (!r) return fail(r.error().message);
      if (r->end_process) return r->exit_status;
      app.services.push_back(service.get());
    }
    definition.setup(app);
    if (while_running) while_running();
    // The event loop's end as the updater sees it: its thread stops, so that none is left
    // running into the test's exit.
    for (const auto& service : definition.services) {
      if (service->name() == "updates") service->application_exiting();
    }
    return app.exit_status.value_or(0);
  }
  test::FakeSystem fakes;
  FakeApplication app;
  // Runs after set-up, while the application lives: events a test delivers.
  std::function<void()> while_running;
  std::vector<std::string> started;
  std::string build_error;
  std::map<std::string, std::string> environment;
};

TEST(Run, ServicesStartInOrderThenSetupComposesTheWindow) {
  FakePlatform platform;
  EXPECT_EQ(run(platform, std::vector<std::string>{"--hidden"}), 0);
  EXPECT_EQ(platform.started,
            (std::vector<std::string>{"single-instance", "window-state", "launch-at-login", "updates"}));
  auto& content = platform.app.fake_view("main");
  // The built-in configuration's address.
  ASSERT_EQ(content.navigations.size(), 1u);
  EXPECT_TRUE(content.navigations[0].starts_with("https://"));
  EXPECT_FALSE(platform.app.main_window().visible);
  // The launch goes to the lock as given; the first run switched launch at login on once.
  EXPECT_EQ(platform.fakes.single_instance->claimed_with, std::vector<std::string>{"--hidden"});
  EXPECT_TRUE(platform.fakes.launch_at_login->marker_present);
  EXPECT_EQ(platform.fakes.launch_at_login->entries_by_scope.size(), 1u);
}

TEST(Run, TakesTheFailedUpdateMarkSoThatNothingItStartsInheritsIt) {
  FakePlatform platform;
  platform.environment = {{"VELMORA_UPDATE_FAILED", "2.0.3"}, {"OTHER", "kept"}};
  EXPECT_EQ(run(platform, std::vector<std::string>{"--hidden"}), 0);
  EXPECT_EQ(platform.environment, (std::map<std::string, std::string>{{"OTHER", "kept"}}));
}

TEST(Run, ALaterCopyEndsBeforeAnyWindow) {
  FakePlatform platform;
  platform.fakes.single_instance->taken = true;
  EXPECT_EQ(run(platform, {}), 0);
  EXPECT_EQ(platform.started, std::vector<std::string>{"single-instance"});
  EXPECT_TRUE(platform.app.windows.empty());
}

// `run` reaches the system through fakes; whatever else it touches of the user's directories
// (the configuration) is a directory of the test.
struct PrivateXdg {
  testing::TempDir dir;
  testing::ScopedEnv home{"HOME", dir.path().c_str()};
  testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").c_str()};
  testing::ScopedEnv config_dirs{"XDG_CONFIG_DIRS", (dir / "xdg").c_str()};
  testing::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").c_str()};
  testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.path().c_str()};
};

TEST(Run, SetupCreatesTheTrayBeforeTheWindowAndWiresTheBadge) {
  PrivateXdg xdg;
  FakePlatform platform;
  FakeApplication& app = platform.app;
  platform.while_running = [&] {
    auto& tray = app.main_tray();
    EXPECT_EQ(tray.options.tooltip, "Velmora");
    ASSERT_EQ(tray.options.menu.size(), 7u) << "with Check for updates: the built-in configuration has an update address";

    // A page load starts: the badge is cleared on the tray, the overlay and the launcher.
    auto& content = app.fake_view("main");
    content.options.on_page_load(content, host::PageLoadPhase::started);
    EXPECT_EQ(tray.tooltips, std::vector<std::string>{"Velmora"});
    EXPECT_EQ(app.main_window().overlays, (std::vector<std::optional<RgbaImage>>{std::nullopt}));
    EXPECT_EQ(app.launcher_counts, std::vector<std::uint32_t>{0});
    // It finishes: the overlay is applied again from the stored badge; the tray is left alone.
    content.options.on_page_load(content, host::PageLoadPhase::finished);
    EXPECT_EQ(app.main_window().overlays.size(), 2u);
    EXPECT_EQ(tray.tooltips.size(), 1u);

    // Quit from the menu: nothing to install, so the state is saved and the program ends
    // with status 0.
    tray.options.on_menu_item("quit");
  };
  EXPECT_EQ(run(platform, {}), 0);
  EXPECT_EQ(app.exit_status, 0);
  EXPECT_EQ(platform.fakes.window_state_file->writes.size(), 1u) << "the state is saved once, at Quit";
}

TEST(Run, HiddenStartWithoutANotificationAreaOpensMinimised) {
  for (bool shown : {true, false}) {
    PrivateXdg xdg;
    FakePlatform platform;
    platform.app.trays_shown = shown;
    EXPECT_EQ(run(platform, std::vector<std::string>{"--hidden"}), 0);
    auto& window = platform.app.main_window();
    EXPECT_EQ(window.visible, !shown) << "tray shown: " << shown;
    EXPECT_EQ(window.requests.size() == 2 && window.requests[0] == "minimize", !shown);
  }
}

TEST(Run, FatalMessages) {
  {
    FakePlatform platform;
    platform.build_error = "no display";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(platform, {}), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "failed to run Velmora: no display\n");
  }
  {
    FakePlatform platform;
    platform.app.pages.clear();  // composing the window fails
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(platform, {}), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to setup app: no page bridge.js\n");
    EXPECT_TRUE(platform.app.windows.empty());
  }
}

TEST(Run, SettingsSwitchAndLinksReachTheContentViewAndKeysChangeThem) {
  PrivateXdg xdg;
  FakePlatform platform;
  platform.fakes.settings_file->text = R"({"zoom": 1.5, "muteNotifications": true})";
  FakeApplication& app = platform.app;
  const std::string origin = "https://app.velmora.example";
  platform.while_running = [&] {
    auto& content = app.fake_view("main");
    EXPECT_EQ(content.options.acceleration, host::Acceleration::never) << "--disable-gpu";
    EXPECT_DOUBLE_EQ(content.zoom, 1.5);
    EXPECT_TRUE(content.notifications_muted);
    ASSERT_EQ(content.navigations.size(), 1u);
    EXPECT_EQ(content.navigations[0], origin + "/room/42?x=1") << "a first launch opens its link";

    const auto& key = app.main_window().options.on_key_press;
    ASSERT_TRUE(key);
    EXPECT_TRUE(key({.key = "equal", .ctrl = true}));
    EXPECT_DOUBLE_EQ(content.zoom, 1.75);
    EXPECT_NE(platform.fakes.settings_file->text.find("\"zoom\": 1.75"), std::string::npos);
    content.options.on_zoom_scroll(content, -2);
    EXPECT_DOUBLE_EQ(content.zoom, 1.25);
    EXPECT_TRUE(key({.key = "0", .ctrl = true}));
    EXPECT_DOUBLE_EQ(content.zoom, 1.0);
    EXPECT_TRUE(key({.key = "R", .ctrl = true, .shift = true}));
    EXPECT_EQ(content.reloads, std::vector<host::ReloadMode>{host::ReloadMode::bypass_cache});
    EXPECT_FALSE(key({.key = "k", .ctrl = true})) << "the page's own key";
    EXPECT_TRUE(key({.key = "w", .ctrl = true}));
    EXPECT_EQ(app.main_window().requests.back(), "close");

    // On the offline page, reload means trying the application again.
    content.navigations.push_back("velmora://app.invalid/offline.html?url=" + std::string("https%3A%2F%2Fapp.velmora.example%2Fr%2F1"));
    EXPECT_TRUE(key({.key = "F5"}));
    EXPECT_EQ(content.navigations.back(), origin + "/r/1");
    EXPECT_EQ(content.reloads.size(), 1u);

    // A second launch with a link: followed on the origin, refused off it.
    auto& served = platform.fakes.single_instance->served;
    ASSERT_TRUE(served);
    served({.args = {"/usr/bin/velmora", "velmora://room/7"}, .working_dir = "/", .activation_token = ""});
    EXPECT_EQ(content.navigations.back(), origin + "/room/7");
    const std::size_t before = content.navigations.size();
    served({.args = {"/usr/bin/velmora", "velmora:////evil.example/"}, .working_dir = "/", .activation_token = ""});
    EXPECT_EQ(content.navigations.size(), before);

    EXPECT_TRUE(key({.key = "q", .ctrl = true}));
    EXPECT_EQ(app.exit_status, 0) << "Ctrl+Q quits as the tray's Quit";
  };
  EXPECT_EQ(run(platform, std::vector<std::string>{"--disable-gpu", "velmora://room/42?x=1"}), 0);
}

TEST(Run, DamagedSettingsFileStartsWithTheDefaultsAndSaysSo) {
  PrivateXdg xdg;
  FakePlatform platform;
  platform.fakes.settings_file->text = "{\"zoom\": ";
  ::testing::internal::CaptureStderr();
  platform.while_running = [&] {
    auto& content = platform.app.fake_view("main");
    EXPECT_DOUBLE_EQ(content.zoom, 1.0);
    EXPECT_FALSE(content.notifications_muted);
    EXPECT_EQ(content.options.acceleration, host::Acceleration::automatic);
  };
  EXPECT_EQ(run(platform, {}), 0);
  const std::string messages = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("settings file /fake/velmora/settings.json: not JSON"), std::string::npos) << messages;
  EXPECT_EQ(platform.fakes.settings_file->writes, 0) << "nothing changed, nothing written over the user's file";
}

}  // namespace
}  // namespace velmora
