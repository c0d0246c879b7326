// Composing the main window against an in-memory host: the window, the content view, the
// title bar built after the first page, the bridge script's origin and the content view's
// menu filter.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/fake_host.hpp"
#include "shell/main_window.hpp"
#include "shell/main_window_test_settings.hpp"

namespace velmora {
namespace {

using test::FakeApplication;
using test::main_window_settings;

// The first case has two placeholders, and both become the same quoted origin, port included. The
// third shows that a script with no placeholder comes back unchanged.
TEST(PrepareBridgeScript, EveryPlaceholderBecomesTheQuotedOrigin) {
  EXPECT_EQ(prepare_bridge_script("a(__APP_ORIGIN__) === __APP_ORIGIN__;", "https://x.example:8443"),
            "a(\"https://x.example:8443\") === \"https://x.example:8443\";");
  // JSON escaping: the origin can never end the string literal early.
  EXPECT_EQ(prepare_bridge_script("o=__APP_ORIGIN__", "a\"b\\c"), "o=\"a\\\"b\\\\c\"");
  EXPECT_EQ(prepare_bridge_script("no placeholder", "https://x"), "no placeholder");
  // Text that cannot be a JSON string is replaced by nothing.
  EXPECT_EQ(prepare_bridge_script("o=__APP_ORIGIN__;", "\xff"), "o=;");
}

TEST(ComposeMainWindow, BuildsTheWindowAndBothViews) {
  FakeApplication app;
  // One placeholder sits in code and one inside a JavaScript comment. The expectation below shows
  // that both are replaced, so the replacement pays no attention to script syntax.
  app.pages["bridge.js"] = "if (location.origin !== __APP_ORIGIN__) {} // __APP_ORIGIN__";
  AppState state;
  // The empty braces pass no hooks. ASSERT stops the test here on failure, so the lookups of the
  // window and views below always have something to find.
  ASSERT_TRUE(compose_main_window(app, main_window_settings(), {}, state));

  auto& window = app.main_window();
  EXPECT_EQ(window.options.title, "Velmora");
  EXPECT_EQ(window.options.inner_size, (host::LogicalSize{1280, 832}));
  EXPECT_EQ(window.options.min_inner_size, (host::LogicalSize{360, 512}));
  EXPECT_FALSE(window.options.decorations);
  EXPECT_FALSE(window.options.visible);
  EXPECT_TRUE(window.options.content_protected);
  EXPECT_EQ(window.options.release_memory_when_hidden, std::chrono::milliseconds(30000));
  // The window is built invisible and then asked once to show. That happens because
  // main_window_settings() defaults to not hidden.
  EXPECT_EQ(window.requests, std::vector<std::string>{"show"});

  auto& content = app.fake_view("main");
  EXPECT_EQ(content.options.page, "index.html");
  EXPECT_EQ(content.options.main_frame_scripts,
            (std::vector<std::string>{
                "if (location.origin !== \"https://chat.example.com\") {} // \"https://chat.example.com\""}))
      << "drag regions are the title bar's alone";
  EXPECT_EQ(content.options.while_hidden, host::WhileHidden::keep_running) << "the application must keep receiving";
  // The title bar takes the top 32 units. The content view starts below it: the window's 1280x832
  // gives y = 32 and height 832 - 32 = 800.
  EXPECT_EQ(content.bounds, (host::LogicalRect{0, 32, 1280, 800}));
  EXPECT_EQ(content.agent, "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 VelmoraDesktop/2.0.2");
  EXPECT_FALSE(content.engine_shortcuts);
  EXPECT_TRUE(content.context_menu_hook);
  // The only navigation is to app_url from main_window_settings, with its trailing slash.
  EXPECT_EQ(content.navigations, std::vector<std::string>{"https://chat.example.com/"});

  // The title bar follows the application's first page.
  EXPECT_EQ(app.views.count("titlebar"), 0u);
  // Calling the content view's stored load callback with finished stands in for the first page
  // coming in. Before this, no titlebar view exists.
  content.options.on_page_load(content, host::PageLoadPhase::finished);
  auto& bar = app.fake_view("titlebar");
  EXPECT_EQ(bar.options.page, "titlebar.html");
  EXPECT_EQ(bar.options.main_frame_scripts, std::vector<std::string>{"// drag region"});
  EXPECT_EQ(bar.options.acceleration, host::Acceleration::never);
  EXPECT_EQ(bar.options.footprint, host::Footprint::lean);
  EXPECT_EQ(bar.options.while_hidden, host::WhileHidden::end_process);
  EXPECT_TRUE(bar.options.loading_background);
  // The bar's width is the window's 1280 and its height is the 32 that the content view was offset
  // by.
  EXPECT_EQ(bar.bounds, (host::LogicalRect{0, 0, 1280, 32}));
  EXPECT_TRUE(window.options.background);
}

// The title bar is built once: after the application's first page has loaded or failed,
// or at the limit, whichever comes first, at the window's size of that moment; the limit's
// timer goes once the first page is in. The content view's own load hook still hears every
// phase.
TEST(ComposeMainWindow, TheTitleBarIsBuiltAfterTheFirstPageOrAtTheLimit) {
  // content_phases are fed in order to the content view's load callback. limit_reached says
  // whether the test fires the limit timer if it is still watched. built is the expected outcome.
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
    ASSERT_TRUE(compose_main_window(app, main_window_settings(), hooks, state));
    // The window is resized after composing but before any phase. Because of that, a bar built
    // later must be 1000 wide, not the 1280 of the settings.
    app.main_window().size = {1000, 700};
    auto& content = app.fake_view("main");

    for (host::PageLoadPhase phase : c.content_phases) content.options.on_page_load(content, phase);
    // The limit is found as a watched entry with fd -1 that is still alive and whose delay equals
    // kTitleBarStartLimit.
    const auto limit = std::ranges::find_if(app.watched, [](const auto& w) {
      return w->fd == -1 && w->alive && w->delay == kTitleBarStartLimit;
    });
    const bool first_page_in = std::ranges::find(c.content_phases, finished) != c.content_phases.end();
    // The timer must be gone exactly when finished was among the phases. In "a slow first page"
    // only started was seen, so the timer remains for the next line to fire.
    EXPECT_EQ(limit == app.watched.end(), first_page_in) << "the limit's timer outlived the first page";
    // In "the limit after the first page" the timer is already gone, so nothing fires; the bar was
    // built from the finished phase instead.
    if (c.limit_reached && limit != app.watched.end()) (*limit)->callback();
    EXPECT_EQ(app.views.count("titlebar"), c.built ? 1u : 0u);
    if (c.built) {
      EXPECT_EQ(app.fake_view("titlebar").bounds, (host::LogicalRect{0, 0, 1000, 32}));
    }
    // Two views means content plus bar. The "a second page" case, with two finished phases, still
    // counts 2.
    EXPECT_EQ(app.main_window().views_added, c.built ? 2 : 1) << "built more than once";
    // The caller's content_page_load hook hears every phase in order, including those after the
    // bar exists.
    EXPECT_EQ(heard, c.content_phases);
  }
}

TEST(ComposeMainWindow, StartedHiddenTheViewsStillLoad) {
  FakeApplication app;
  AppState state;
  // With hidden true, no request reaches the window and it stays invisible, yet the content view
  // still navigates once.
  ASSERT_TRUE(compose_main_window(app, main_window_settings(/*hidden=*/true), {}, state));
  EXPECT_TRUE(app.main_window().requests.empty());
  EXPECT_FALSE(app.main_window().visible);
  EXPECT_EQ(app.fake_view("main").navigations.size(), 1u);
}

TEST(ComposeMainWindow, StartedMinimisedTheWindowOpensDown) {
  FakeApplication app;
  AppState state;
  MainWindowSettings minimised = main_window_settings(/*hidden=*/true);
  minimised.start_minimized = true;
  ASSERT_TRUE(compose_main_window(app, minimised, {}, state));
  // Starting minimised asks for minimize before show, even though the settings say hidden.
  EXPECT_EQ(app.main_window().requests, (std::vector<std::string>{"minimize", "show"}));
}

TEST(ComposeMainWindow, MissingBridgeScriptFailsBeforeAnyWindow) {
  FakeApplication app;
  // Clearing pages removes bridge.js. Composing fails and app.windows stays empty, so the script
  // is read before any window is made.
  app.pages.clear();
  AppState state;
  EXPECT_FALSE(compose_main_window(app, main_window_settings(), {}, state));
  EXPECT_TRUE(app.windows.empty());
}

TEST(ConfigureContentView, FailingStepIsReportedAndStopsTheRest) {
  test::FakeWebView view({.label = "main"}, {});
  // The user-agent step is made to fail with this text, which the stderr line repeats after its
  // prefix.
  view.fail_user_agent = "settings are read-only";
  MainWindowHooks hooks;
  hooks.content_navigation_completed = [](host::WebView&, const host::NavigationCompleted&) {};
  ::testing::internal::CaptureStderr();
  configure_content_view(view, main_window_settings(), hooks);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[webview2] setup failed: settings are read-only\n");
  // Shortcuts are still on, no navigation hook is installed and nothing navigated. Those steps
  // come after the user agent, and the failure stops them.
  EXPECT_TRUE(view.engine_shortcuts);
  EXPECT_FALSE(view.navigation_completed_hook);
  EXPECT_TRUE(view.navigations.empty());
}

class FakeMenu final : public host::ContextMenu {
 public:
  explicit FakeMenu(std::vector<std::string> names) : names(std::move(names)) {}
  std::size_t size() const override { return names.size(); }
  Result<std::string> item_name(std::size_t i) const override { return names.at(i); }
  Result<void> remove(std::size_t i) override {
    // The count is compared before it is decremented. With removals_left = 1, the first call
    // succeeds and leaves 0, and the second fails.
    if (removals_left-- == 0) return fail("menu is gone");
    // Erasing shifts later names down, so any index above i now refers to a different item.
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
    return {};
  }
  std::vector<std::string> names;
  int removals_left = 100;
};

TEST(FilterContextMenu, KeepsTheKeepListAndSpellingItems) {
  // "Copy" is removed while "copy" stays, so matching is case-sensitive. The empty name is removed
  // as well.
  FakeMenu menu({"back", "copy", "", "spellingGuess", "reload", "copyLinkLocation", "openLinkInNewWindow",
                 "pasteAndMatchStyle", "Copy", "inspectElement", "ignoreSpelling", "emoji"});
  filter_context_menu(menu);
  EXPECT_EQ(menu.names, (std::vector<std::string>{"copy", "spellingGuess", "copyLinkLocation",
                                                  "pasteAndMatchStyle", "ignoreSpelling", "emoji"}));
}

TEST(FilterContextMenu, FailureLeavesTheItemsNotYetExamined) {
  FakeMenu menu({"reload", "back", "copy", "inspectElement"});
  // Only one removal is allowed, and inspectElement uses it. Removing back then fails and
  // filtering stops, so reload is never looked at.
  menu.removals_left = 1;
  filter_context_menu(menu);
  // From the end: inspectElement removed, copy kept, removing back failed.
  EXPECT_EQ(menu.names, (std::vector<std::string>{"reload", "back", "copy"}));
}

}  // namespace
}  // namespace velmora
