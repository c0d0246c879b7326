// The shell against an in-memory host: start-up order, main window composition, layout,
// title bar sync, close handling and the content view's menu filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_host.hpp"
#include "support/temp_dir.hpp"
#include "shell/main_window.hpp"
#include "shell/run.hpp"
#include "shell/services.hpp"
#include "shell/title_bar.hpp"
#include "shell/view_layout.hpp"
#include "shell/window_events.hpp"

namespace velmora {
namespace {

using test::FakeApplication;

MainWindowSettings settings(bool hidden = false) {
  return {.app_url = "https://chat.example.com/",
          .app_origin = "https://chat.example.com",
          .content_protected = true,
          .start_hidden = hidden};
}

// Each row gives the window's inner size in physical pixels and its scale; view_rects works in
// logical units, so for instance 1500x999 at scale 1.5 is 1000x666 logical, leaving the bar
// 1000x32 at the top and the content 1000 wide and 666 - 32 = 634 high below it.
TEST(ViewRects, TitleBarOnTopContentBelowNeverNegative) {
  struct Row {
    const char* name;
    host::PhysicalSize inner;
    double scale;
    host::LogicalRect bar;
    host::LogicalRect content;
  };
  // The last two rows check the clamp: a 20-high window, or a minimised one reporting 0x0, would
  // leave a negative content height, and the expected content height is 0 instead, while the bar
  // keeps its 32.
  const Row rows[] = {
      {"first start", {1280, 832}, 1.0, {0, 0, 1280, 32}, {0, 32, 1280, 800}},
      {"double scale keeps logical sizes", {2560, 1664}, 2.0, {0, 0, 1280, 32}, {0, 32, 1280, 800}},
      {"fractional scale", {1500, 999}, 1.5, {0, 0, 1000, 32}, {0, 32, 1000, 634}},
      {"lower than the bar", {400, 20}, 1.0, {0, 0, 400, 32}, {0, 32, 400, 0}},
      {"minimised window reports zero", {0, 0}, 1.0, {0, 0, 0, 32}, {0, 32, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ViewRects rects = view_rects(row.inner, row.scale);
    EXPECT_EQ(rects.title_bar, row.bar);
    EXPECT_EQ(rects.content, row.content);
  }
}

// The script is compared character for character: a missing theme becomes the literal null, a
// present one a double-quoted string, and the maximised flag a bare true or false, always as two
// calls separated by a semicolon.
TEST(TitleBarScript, ExactText) {
  EXPECT_EQ(title_bar_script(std::nullopt, false),
            "window.velmoraBar?.setTheme(null); window.velmoraBar?.setMaximized(false)");
  EXPECT_EQ(title_bar_script("dark", true),
            "window.velmoraBar?.setTheme(\"dark\"); window.velmoraBar?.setMaximized(true)");
}

// Only the exact strings "light" and "dark" are kept; a different case, a leading or trailing
// space, an empty string or any other word clears the theme rather than leaving the previous one.
TEST(AppState, ThemeKeepsOnlyExactLightOrDark) {
  AppState state;
  for (const char* text : {"Dark", " dark", "light ", "", "blue"}) {
    SCOPED_TRACE(text);
    // Setting "dark" before each bad value shows that the bad value clears a theme already set,
    // not merely that it fails to set one.
    state.set_theme("dark");
    state.set_theme(text);
    EXPECT_EQ(state.theme(), std::nullopt);
  }
  state.set_theme("light");
  EXPECT_EQ(state.theme(), "light");
}

// Every occurrence of __APP_ORIGIN__ is replaced, not just the first, and the replacement carries
// its own quotes, so the script never adds quotes around the placeholder itself.
TEST(PrepareBridgeScript, EveryPlaceholderBecomesTheQuotedOrigin) {
  EXPECT_EQ(prepare_bridge_script("a(__APP_ORIGIN__) === __APP_ORIGIN__;", "https://x.example:8443"),
            "a(\"https://x.example:8443\") === \"https://x.example:8443\";");
  // JSON escaping: the origin can never end the string literal early.
  EXPECT_EQ(prepare_bridge_script("o=__APP_ORIGIN__", "a\"b\\c"), "o=\"a\\\"b\\\\c\"");
  // A script with no placeholder passes through unchanged.
  EXPECT_EQ(prepare_bridge_script("no placeholder", "https://x"), "no placeholder");
  // Text that cannot be a JSON string is replaced by nothing.
  EXPECT_EQ(prepare_bridge_script("o=__APP_ORIGIN__;", "\xff"), "o=;");
}

// compose_main_window is run against the fake host, and the test then reads back the options the
// window and views were created with and the requests made of them.
TEST(ComposeMainWindow, BuildsTheWindowAndBothViews) {
  FakeApplication app;
  // The placeholder also appears inside a JavaScript comment; the expected script at 296 shows it
  // is replaced there too, so the substitution is purely textual.
  app.pages["bridge.js"] = "if (location.origin !== __APP_ORIGIN__) {} // __APP_ORIGIN__";
  AppState state;
  ASSERT_TRUE(compose_main_window(app, settings(), {}, state));

  auto& window = app.main_window();
  EXPECT_EQ(window.options.title, "Velmora");
  EXPECT_EQ(window.options.inner_size, (host::LogicalSize{1280, 832}));
  EXPECT_EQ(window.options.min_inner_size, (host::LogicalSize{360, 512}));
  EXPECT_FALSE(window.options.decorations);
  EXPECT_FALSE(window.options.visible);
  EXPECT_TRUE(window.options.content_protected);
  EXPECT_EQ(window.options.release_memory_when_hidden, std::chrono::milliseconds(30000));
  // Not started hidden, so the only request made of the window is a single show.
  EXPECT_EQ(window.requests, std::vector<std::string>{"show"});

  auto& content = app.fake_view("main");
  EXPECT_EQ(content.options.page, "index.html");
  EXPECT_EQ(content.options.main_frame_scripts,
            (std::vector<std::string>{
                "if (location.origin !== \"https://chat.example.com\") {} // \"https://chat.example.com\""}))
      << "drag regions are the title bar's alone";
  EXPECT_EQ(content.options.while_hidden, host::WhileHidden::keep_running) << "the application must keep receiving";
  // The content view sits directly under the 32-high title bar at the window's 1280x832 size, as
  // view_rects gives for scale 1.
  EXPECT_EQ(content.bounds, (host::LogicalRect{0, 32, 1280, 800}));
  EXPECT_EQ(content.agent, "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 VelmoraDesktop/2.0.2");
  EXPECT_FALSE(content.engine_shortcuts);
  EXPECT_TRUE(content.context_menu_hook);
  EXPECT_EQ(content.navigations, std::vector<std::string>{"https://chat.example.com/"});

  // The title bar follows the application's first page.
  EXPECT_EQ(app.views.count("titlebar"), 0u);
  // Calling the content view's own load hook with finished stands in for the application's first
  // page arriving, which is what builds the title bar.
  content.options.on_page_load(content, host::PageLoadPhase::finished);
  auto& bar = app.fake_view("titlebar");
  EXPECT_EQ(bar.options.page, "titlebar.html");
  EXPECT_EQ(bar.options.main_frame_scripts, std::vector<std::string>{"// drag region"});
  EXPECT_EQ(bar.options.acceleration, host::Acceleration::never);
  EXPECT_EQ(bar.options.footprint, host::Footprint::lean);
  EXPECT_EQ(bar.options.while_hidden, host::WhileHidden::end_process);
  EXPECT_TRUE(bar.options.loading_background);
  EXPECT_EQ(bar.bounds, (host::LogicalRect{0, 0, 1280, 32}));
  EXPECT_TRUE(window.options.background);
}

// The title bar is built once: after the application's first page has loaded or failed,
// or at the limit, whichever comes first, at the window's size of that moment; the limit's
// timer goes once the first page is in. The content view's own load hook still hears every
// phase.
TEST(ComposeMainWindow, TheTitleBarIsBuiltAfterTheFirstPageOrAtTheLimit) {
  // Each case lists the load phases the content view reports, whether the start limit then fires,
  // and whether a title bar should exist afterwards.
  struct Case {
    const char* name;
    std::vector<host::PageLoadPhase> content_phases;
    bool limit_reached;
    bool built;
  };
  using enum host::PageLoadPhase;
  const Case cases[] = {
      {"nothing yet", {}, false, false},
      {"the first page only started", {started}, false, false},
      {"the first page finished", {started, finished}, false, true},
      {"a slow first page, the limit reached", {started}, true, true},
      {"the limit after the first page: let go already", {started, finished}, true, true},
      {"a second page", {started, finished, started, finished}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApplication app;
    AppState state;
    std::vector<host::PageLoadPhase> heard;
    MainWindowHooks hooks;
    hooks.content_page_load = [&](host::WebView&, host::PageLoadPhase phase) { heard.push_back(phase); };
    ASSERT_TRUE(compose_main_window(app, settings(), hooks, state));
    // The size is changed after composing, so a title bar width of 1000 at 361 proves it is laid
    // out at the window's size when it is built, not at composition time.
    app.main_window().size = {1000, 700};
    auto& content = app.fake_view("main");

    for (host::PageLoadPhase phase : c.content_phases) content.options.on_page_load(content, phase);
    // The limit is looked up as a watched entry with no file descriptor, still alive and with the
    // delay kTitleBarStartLimit, which is how the fake host records a timer.
    const auto limit = std::ranges::find_if(app.watched, [](const auto& w) {
      return w->fd == -1 && w->alive && w->delay == kTitleBarStartLimit;
    });
    const bool first_page_in = std::ranges::find(c.content_phases, finished) != c.content_phases.end();
    // The timer must be gone exactly when a finished phase has been reported, and still pending
    // otherwise.
    EXPECT_EQ(limit == app.watched.end(), first_page_in) << "the limit's timer outlived the first page";
    // Reaching the limit is simulated by calling the timer's callback, and only if it is still
    // there; in the case where the first page already finished, nothing is fired.
    if (c.limit_reached && limit != app.watched.end()) (*limit)->callback();
    EXPECT_EQ(app.views.count("titlebar"), c.built ? 1u : 0u);
    if (c.built) {
      EXPECT_EQ(app.fake_view("titlebar").bounds, (host::LogicalRect{0, 0, 1000, 32}));
    }
    // One view added means only the content view; two means the title bar was added as well, and
    // never a third, even after a second page.
    EXPECT_EQ(app.main_window().views_added, c.built ? 2 : 1) << "built more than once";
    // The caller's hook hears every phase in order, including ones after the title bar is built.
    EXPECT_EQ(heard, c.content_phases);
  }
}

TEST(ComposeMainWindow, StartedHiddenTheViewsStillLoad) {
  FakeApplication app;
  AppState state;
  // Started hidden, the window gets no requests at all, yet the content view still navigates once.
  ASSERT_TRUE(compose_main_window(app, settings(/*hidden=*/true), {}, state));
  EXPECT_TRUE(app.main_window().requests.empty());
  EXPECT_FALSE(app.main_window().visible);
  EXPECT_EQ(app.fake_view("main").navigations.size(), 1u);
}

TEST(ComposeMainWindow, StartedMinimisedTheWindowOpensDown) {
  FakeApplication app;
  AppState state;
  MainWindowSettings minimised = settings(/*hidden=*/true);
  minimised.start_minimized = true;
  ASSERT_TRUE(compose_main_window(app, minimised, {}, state));
  // Minimised start asks for minimize before show, so the window appears already down rather than
  // flashing open.
  EXPECT_EQ(app.main_window().requests, (std::vector<std::string>{"minimize", "show"}));
}

TEST(ComposeMainWindow, MissingBridgeScriptFailsBeforeAnyWindow) {
  FakeApplication app;
  // With no pages, bridge.js cannot be read, and the failure comes before any window is created.
  app.pages.clear();
  AppState state;
  EXPECT_FALSE(compose_main_window(app, settings(), {}, state));
  EXPECT_TRUE(app.windows.empty());
}

// The user agent step fails; the checks below show that shortcuts stay enabled, no
// navigation-completed hook is installed and nothing is navigated, so the steps after it do not
// run.
TEST(ConfigureContentView, FailingStepIsReportedAndStopsTheRest) {
  test::FakeWebView view({.label = "main"}, {});
  view.fail_user_agent = "settings are read-only";
  MainWindowHooks hooks;
  hooks.content_navigation_completed = [](host::WebView&, const host::NavigationCompleted&) {};
  ::testing::internal::CaptureStderr();
  configure_content_view(view, settings(), hooks);
  // The error goes to stderr as one line with the prefix shown; configure_content_view itself
  // returns nothing to check.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[webview2] setup failed: settings are read-only\n");
  EXPECT_TRUE(view.engine_shortcuts);
  EXPECT_FALSE(view.navigation_completed_hook);
  EXPECT_TRUE(view.navigations.empty());
}

// A context menu held as a plain list of item names, whose removals can be made to fail after a
// set number.
class FakeMenu final : public host::ContextMenu {
 public:
  explicit FakeMenu(std::vector<std::string> names) : names(std::move(names)) {}
  std::size_t size() const override { return names.size(); }
  Result<std::string> item_name(std::size_t i) const override { return names.at(i); }
  Result<void> remove(std::size_t i) override {
    // The count is tested before it is decremented: with removals_left at 1 the first removal
    // succeeds and leaves 0, and the second fails with "menu is gone".
    if (removals_left-- == 0) return fail("menu is gone");
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
    return {};
  }
  std::vector<std::string> names;
  int removals_left = 100;
};

// Matching is exact: "Copy" with a capital letter and the empty name are removed, while the listed
// names survive in their original order.
TEST(FilterContextMenu, KeepsTheKeepListAndSpellingItems) {
  FakeMenu menu({"back", "copy", "", "spellingGuess", "reload", "copyLinkLocation", "openLinkInNewWindow",
                 "pasteAndMatchStyle", "Copy", "inspectElement", "ignoreSpelling", "emoji"});
  filter_context_menu(menu);
  EXPECT_EQ(menu.names, (std::vector<std::string>{"copy", "spellingGuess", "copyLinkLocation",
                                                  "pasteAndMatchStyle", "ignoreSpelling", "emoji"}));
}

// The menu is filtered from its last item to its first, so a failure leaves every item before the
// failing one in place.
TEST(FilterContextMenu, FailureLeavesTheItemsNotYetExamined) {
  FakeMenu menu({"reload", "back", "copy", "inspectElement"});
  // One removal is allowed: inspectElement uses it, copy is kept, and removing back fails, so back
  // and reload stay untouched.
  menu.removals_left = 1;
  filter_context_menu(menu);
  // From the end: inspectElement removed, copy kept, removing back failed.
  EXPECT_EQ(menu.names, (std::vector<std::string>{"reload", "back", "copy"}));
}

TEST(LayoutViews, FailedSizeQueryMovesNothing) {
  FakeApplication app;
  AppState state;
  ASSERT_TRUE(compose_main_window(app, settings(), {}, state));
  // finish_first_page is needed first so the title bar exists to be watched.
  app.finish_first_page();
  auto& bar = app.fake_view("titlebar");
  const auto moves = bar.bounds_set;
  const auto scripts = bar.scripts.size();
  app.main_window().fail_size = true;
  // With the window's size query failing, layout_views neither moves the title bar nor sends it a
  // script; the counts taken before are compared after.
  layout_views(app, app.main_window(), state);
  EXPECT_EQ(bar.bounds_set, moves);
  EXPECT_EQ(bar.scripts.size(), scripts);
}

// A resize event lays out both views at the new size and sends the title bar a script carrying the
// current theme and maximised state.
TEST(WindowEvents, ResizeRelaysBothViewsAndSyncsTheBar) {
  FakeApplication app;
  AppState state;
  ASSERT_TRUE(compose_main_window(app, settings(), {}, state));
  app.finish_first_page();
  state.set_theme("dark");
  auto& window = app.main_window();
  window.size = {1920, 1080};
  window.maximized = true;
  host::WindowEvent event{};
  event.kind = host::WindowEvent::Kind::resized;
  on_window_event(app, state, {}, window, event);
  EXPECT_EQ(app.fake_view("titlebar").bounds, (host::LogicalRect{0, 0, 1920, 32}));
  // At 1920x1080 the content keeps the full width and loses the bar's 32 rows, leaving 1048.
  EXPECT_EQ(app.fake_view("main").bounds, (host::LogicalRect{0, 32, 1920, 1048}));
  EXPECT_EQ(app.fake_view("titlebar").scripts.back(), title_bar_script("dark", true));
}

// A close request while not quitting is cancelled, hides the window and saves its state once; once
// quitting, the close proceeds, nothing is requested of the window and nothing more is saved.
TEST(WindowEvents, CloseHidesUnlessQuitting) {
  FakeApplication app;
  AppState state;
  ASSERT_TRUE(compose_main_window(app, settings(), {}, state));
  auto& window = app.main_window();
  int saves = 0;
  const WindowEventHooks hooks{.save_window_state = [&] { ++saves; }, .apply_overlay_icon = {}};

  host::WindowEvent close{};
  close.kind = host::WindowEvent::Kind::close_requested;
  on_window_event(app, state, hooks, window, close);
  EXPECT_TRUE(close.prevent_close);
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(saves, 1);

  // start_quitting returns false here because quitting had not been set before this call;
  // afterwards the state is quitting.
  EXPECT_FALSE(state.start_quitting());
  window.requests.clear();
  host::WindowEvent quit{};
  quit.kind = host::WindowEvent::Kind::close_requested;
  on_window_event(app, state, hooks, window, quit);
  EXPECT_FALSE(quit.prevent_close);
  EXPECT_TRUE(window.requests.empty());
  EXPECT_EQ(saves, 1);
}

// Each close consults tray_shown at the moment of the close: without a tray icon the window is
// minimised so it can still be reached, with one it is hidden.
TEST(WindowEvents, CloseMinimisesWhileNoTrayIconIsShown) {
  FakeApplication app;
  AppState state;
  ASSERT_TRUE(compose_main_window(app, settings(), {}, state));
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
  // The state is saved on each of the two closes, whichever way the window went.
  EXPECT_EQ(saves, 2);
}

// Setup runs its steps in a fixed order and stops at the first that fails, returning that step's
// error.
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
  // The last two steps return nothing, so they cannot stop set-up and only record that they ran.
  const auto later = [&](const char* name) { return [&ran, name](host::Application&) { ran.emplace_back(name); }; };

  SetupSteps steps{.add_capabilities = step("capabilities", true),
                   .create_tray = step("tray", true),
                   .compose_main_window = step("compose", true),
                   .apply_launch_at_login_default = later("launch-at-login"),
                   .spawn_updater = later("updater")};
  ASSERT_TRUE(setup(app, steps));
  EXPECT_EQ(ran, (std::vector<std::string>{"capabilities", "tray", "compose", "launch-at-login", "updater"}));

  ran.clear();
  // With the tray failing, compose and both later steps never run.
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
  // Removes the variable as it reads it, so a value can be taken only once.
  std::optional<std::string> take_environment_variable(std::string_view name) override {
    const auto found = environment.find(std::string(name));
    if (found == environment.end()) return std::nullopt;
    std::string value = found->second;
    environment.erase(found);
    return value;
  }
  Result<int> run(host::AppDefinition definition) override {
    // A build error fails before any service starts, standing in for a platform that cannot come
    // up at all.
    if (!build_error.empty()) return fail(build_error);
    for (const auto& service : definition.services) {
      started.emplace_back(service->name());
      auto r = service->start(app);
      if (!r) return fail(r.error().message);
      // A service that asks to end the process stops the loop here: later services are never
      // started and set-up never runs.
      if (r->end_process) return r->exit_status;
      app.services.push_back(service.get());
    }
    // Set-up runs only after every service has started and been registered with the application.
    definition.setup(app);
    if (while_running) while_running();
    // The event loop's end as the updater sees it: its thread stops, so that none is left
    // running into the test's exit.
    for (const auto& service : definition.services) {
      if (service->name() == "updates") service->application_exiting();
    }
    // The exit status is whatever the application set, or 0 when it set none.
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

// The services start in this order, single-instance first, and only then does set-up build the
// window; --hidden keeps it invisible.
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
  // Launch at login was turned on once on this first run, leaving a marker and exactly one entry.
  EXPECT_TRUE(platform.fakes.launch_at_login->marker_present);
  EXPECT_EQ(platform.fakes.launch_at_login->entries_by_scope.size(), 1u);
}

TEST(Run, TakesTheFailedUpdateMarkSoThatNothingItStartsInheritsIt) {
  FakePlatform platform;
  // The failed-update variable is taken out of the environment while unrelated variables stay.
  platform.environment = {{"VELMORA_UPDATE_FAILED", "2.0.3"}, {"OTHER", "kept"}};
  EXPECT_EQ(run(platform, std::vector<std::string>{"--hidden"}), 0);
  EXPECT_EQ(platform.environment, (std::map<std::string, std::string>{{"OTHER", "kept"}}));
}

TEST(Run, ALaterCopyEndsBeforeAnyWindow) {
  FakePlatform platform;
  platform.fakes.single_instance->taken = true;
  // With the lock already taken, run returns 0 after starting only the single-instance service,
  // and no window is ever made.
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

// By the time while_running is called the tray already exists with its tooltip and two menu items.
TEST(Run, SetupCreatesTheTrayBeforeTheWindowAndWiresTheBadge) {
  PrivateXdg xdg;
  FakePlatform platform;
  FakeApplication& app = platform.app;
  platform.while_running = [&] {
    auto& tray = app.main_tray();
    EXPECT_EQ(tray.options.tooltip, "Velmora");
    ASSERT_EQ(tray.options.menu.size(), 2u);

    // A page load starts: the badge is cleared on the tray, the overlay and the launcher.
    auto& content = app.fake_view("main");
    // The start of a page load resets the badge in all three places: the tray tooltip, the window
    // overlay (cleared with nullopt) and the launcher count of 0.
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
  // Quit saves the window state exactly once; no close of the window wrote it first.
  EXPECT_EQ(platform.fakes.window_state_file->writes.size(), 1u) << "the state is saved once, at Quit";
}

// A hidden start with a tray shown stays invisible; with no tray the window is shown minimised
// instead, so it can still be reached.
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

// Each failure ends run with status 1 and one line on stderr: a platform that cannot be built, and
// a set-up whose window composition fails, in which case no window exists.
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

}  // namespace
}  // namespace velmora
