// Page calls against an in-memory host: the access check before anything runs, the title
// bar's window commands, and the six bridge commands reaching application state and the
// overlay, tray, restart-prompt and launch-at-login services through their interfaces.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake_host.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/main_window.hpp"
#include "shell/title_bar.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeApplication;

// Records every badge applied, in order, so tests can check both how often the overlay was shown
// and with which badge.
class FakeOverlay final : public OverlayIcon {
 public:
  void apply(host::Application&, const Badge& badge) override { applied.push_back(badge); }
  std::vector<Badge> applied;
};

// Records every unread count passed to the tray, in order.
class FakeTray final : public TrayBadge {
 public:
  void show_unread(host::Application&, std::uint32_t count) override { counts.push_back(count); }
  std::vector<std::uint32_t> counts;
};

// Records the call state the prompt finds when it is asked to show.
class FakePrompt final : public RestartPrompt {
 public:
  // Holds a reference to Updates. The fixture declares updates before prompt, so the referenced
  // object already exists when prompt is built.
  explicit FakePrompt(const Updates& updates) : m_updates(updates) {}
  void prompt_restart(host::Application&) override { in_call_seen.push_back(m_updates.in_call()); }
  std::vector<bool> in_call_seen;

 private:
  const Updates& m_updates;
};

class FakeLaunchAtLogin final : public LaunchAtLogin {
 public:
  // When readable is false, reading fails, which the bridge turns into an answer of false.
  Result<bool> is_enabled() override {
    if (!readable) return fail("autostart directory is unreadable");
    return enabled;
  }
  Result<void> enable() override { return change(true); }
  Result<void> disable() override { return change(false); }

  bool enabled = false;
  bool readable = true;
  bool changes_fail = false;
  std::vector<std::string> requests;

 private:
  // The request is recorded before the failure check, so requests lists attempts that failed too.
  // A failed change leaves enabled as it was.
  Result<void> change(bool on) {
    requests.emplace_back(on ? "enable" : "disable");
    if (changes_fail) return fail("permission denied");
    enabled = on;
    return {};
  }
};

struct BridgeCalls : ::testing::Test {
  // Build order matters: compose the window, finish the first page, then clear the timers and
  // window requests made while building, so each test sees only what its own calls caused.
  void SetUp() override {
    ASSERT_TRUE(compose_main_window(app, {.app_url = "https://chat.example.com/",
                                          .app_origin = "https://chat.example.com",
                                          .content_protected = true,
                                          .start_hidden = false},
                                    {}, *state));
    app.finish_first_page();
    // Built: the title bar's start limit has nothing left to do.
    app.watched.clear();
    // The page's origin and the title bar each get their own capability; a caller outside both is
    // refused by the policy.
    ASSERT_TRUE(policy.add_capability(access::app_origin_capability("https://chat.example.com")));
    ASSERT_TRUE(policy.add_capability(access::titlebar_capability()));
    app.main_window().requests.clear();
  }

  struct Answer {
    std::optional<json::Value> resolved;
    std::optional<std::string> rejected;
  };
  // Keeps the answer the reply delivers.
  class Recorder final : public host::BridgeReply::Destination {
   public:
    explicit Recorder(Answer& answer) : m_answer(answer) {}
    // Resolved text is parsed back into a JSON value so tests compare values, not spelling;
    // rejections keep the raw message.
    void answer(bool resolved, std::string text) override {
      if (resolved) {
        m_answer.resolved = json::parse_strict(text).value();
      } else {
        m_answer.rejected = std::move(text);
      }
    }

   private:
    Answer& m_answer;
  };
  // The answer is read as soon as handle_bridge_call returns, so only replies given during that
  // call are seen. A reply dropped unanswered shows up as a rejection carrying kNoAnswer's text.
  Answer call(const access::CallerIdentity& caller, std::string_view command, const json::Value& args) {
    Answer answer;
    handle_bridge_call(app, context, caller, command, args, host::BridgeReply(std::make_unique<Recorder>(answer)));
    return answer;
  }
  // The arguments as the page's JSON text, read the way the host reads a call's.
  Answer from_app(std::string_view command, std::string_view args = "null") {
    // Arguments that are not strict JSON fail the test, and the call still goes ahead with null.
    auto parsed = json::parse_strict(args);
    EXPECT_TRUE(parsed) << args;
    return call(application, command, parsed.value_or(nullptr));
  }

  // The two callers differ in view label and URL; both are main frames of the window labelled
  // main.
  const access::CallerIdentity title_bar{.window_label = "main",
                                         .view_label = "titlebar",
                                         .url = "velmora://app.invalid/titlebar.html",
                                         .is_main_frame = true};
  const access::CallerIdentity application{.window_label = "main",
                                           .view_label = "main",
                                           .url = "https://chat.example.com/inbox",
                                           .is_main_frame = true};
  FakeApplication app;
  access::AccessPolicy policy{"velmora://app.invalid", access::builtin_permissions()};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<Updates> updates = std::make_shared<Updates>();
  std::shared_ptr<FakeOverlay> overlay = std::make_shared<FakeOverlay>();
  std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
  std::shared_ptr<FakePrompt> prompt = std::make_shared<FakePrompt>(*updates);
  std::shared_ptr<FakeLaunchAtLogin> launch_at_login = std::make_shared<FakeLaunchAtLogin>();
  // The policy is held by pointer and the services by shared_ptr, so a test can set one member to
  // nullptr to drive the path where that service is missing.
  BridgeContext context{.policy = &policy,
                        .state = state,
                        .updates = updates,
                        .launch_at_login = launch_at_login,
                        .badge = {.overlay = overlay, .tray = tray},
                        .restart_prompt = prompt};
};

// Window commands name their target by label. internal_toggle_maximize is recorded as
// toggle_maximize, and start_dragging needs no arguments.
TEST_F(BridgeCalls, CaptionButtonsAndDragRegionsDriveTheCallersWindow) {
  auto& window = app.main_window();
  for (const char* command : {"minimize", "toggle_maximize", "close"}) {
    SCOPED_TRACE(command);
    const auto answer = call(title_bar, command, {{"label", "main"}});
    EXPECT_EQ(answer.resolved, json::Value(nullptr));
  }
  EXPECT_EQ(call(title_bar, "start_dragging", nullptr).resolved, json::Value(nullptr));
  EXPECT_EQ(call(title_bar, "internal_toggle_maximize", nullptr).resolved, json::Value(nullptr));
  EXPECT_EQ(window.requests,
            (std::vector<std::string>{"minimize", "toggle_maximize", "close", "start_dragging", "toggle_maximize"}));
  const auto unknown_window = call(title_bar, "minimize", {{"label", "other"}});
  EXPECT_EQ(unknown_window.rejected, "no window labelled `other`");
}

TEST_F(BridgeCalls, RefusedCallsChangeNothing) {
  auto& window = app.main_window();
  // The application page may not drive the window; another site may call nothing.
  EXPECT_TRUE(from_app("close", R"({"label": "main"})").rejected);
  auto elsewhere = application;
  // The host only begins with the app's host, so the origin match must be exact, not a prefix
  // match.
  elsewhere.url = "https://chat.example.com.evil.example/";
  EXPECT_TRUE(call(elsewhere, "set_theme", {{"theme", "dark"}}).rejected);
  EXPECT_TRUE(call(elsewhere, "set_badge", {{"count", 3}, {"image", ""}}).rejected);
  EXPECT_TRUE(call(elsewhere, "set_in_call", {{"isInCall", true}}).rejected);
  EXPECT_TRUE(call(elsewhere, "set_autostart", {{"enabled", true}}).rejected);
  EXPECT_TRUE(call(elsewhere, "get_autostart", nullptr).rejected);
  EXPECT_TRUE(call(elsewhere, "show_window", nullptr).rejected);
  // reload is neither a window command nor one of the six bridge commands, so it is refused even
  // from the app page.
  EXPECT_TRUE(from_app("reload").rejected);
  EXPECT_TRUE(window.requests.empty());
  EXPECT_EQ(state->theme(), std::nullopt);
  EXPECT_EQ(state->badge(), Badge{});
  EXPECT_FALSE(updates->in_call());
  EXPECT_TRUE(launch_at_login->requests.empty());
  EXPECT_TRUE(overlay->applied.empty());
  EXPECT_TRUE(tray->counts.empty());
  EXPECT_TRUE(prompt->in_call_seen.empty());
}

TEST_F(BridgeCalls, SetThemeStoresAndSyncsTheBar) {
  auto& bar = app.fake_view("titlebar");
  EXPECT_EQ(from_app("set_theme", R"({"theme": "dark"})").resolved, json::Value(nullptr));
  EXPECT_EQ(state->theme(), "dark");
  // The title bar gets a script built by title_bar_script from the stored theme, so the bar
  // follows every change.
  EXPECT_EQ(bar.scripts.back(), title_bar_script("dark", false));
  // A non-text theme is rejected and the stored theme kept. A text that is not exactly light or
  // dark is accepted but clears the theme.
  EXPECT_TRUE(from_app("set_theme", R"({"theme": 5})").rejected);
  EXPECT_EQ(state->theme(), "dark");
  EXPECT_EQ(from_app("set_theme", R"({"theme": " dark"})").resolved, json::Value(nullptr));
  EXPECT_EQ(state->theme(), std::nullopt);
  EXPECT_EQ(bar.scripts.back(), title_bar_script(std::nullopt, false));
}

TEST_F(BridgeCalls, SetBadgeStoresTheBadgeThenOverlayAndTrayShowIt) {
  const std::string image = "data:image/png;base64,iVBORw0KGgo=";
  EXPECT_EQ(from_app("set_badge", R"({"count": 3, "image": "data:image/png;base64,iVBORw0KGgo="})").resolved,
            json::Value(nullptr));
  // One call stores the badge, hands it to the overlay and passes the count to the tray.
  EXPECT_EQ(state->badge(), (Badge{3, image}));
  EXPECT_EQ(overlay->applied, (std::vector<Badge>{{3, image}}));
  EXPECT_EQ(tray->counts, (std::vector<std::uint32_t>{3}));

  // Stored as sent: an empty image too, and the largest count.
  EXPECT_TRUE(from_app("set_badge", R"({"count": 7, "image": ""})").resolved);
  EXPECT_EQ(state->badge(), (Badge{7, ""}));
  EXPECT_TRUE(from_app("set_badge", R"({"count": 4294967295, "image": "not a data URL"})").resolved);
  EXPECT_EQ(state->badge(), (Badge{4294967295u, "not a data URL"}));
  EXPECT_EQ(tray->counts, (std::vector<std::uint32_t>{3, 7, 4294967295u}));
}

TEST_F(BridgeCalls, RejectedBadgeLeavesEverythingAsItWas) {
  ASSERT_TRUE(from_app("set_badge", R"({"count": 2, "image": "x"})").resolved);
  struct Row {
    const char* name;
    const char* args;
  };
  // The count must be a whole number written without a decimal point and fit in 32 bits, so 7.0 is
  // refused. A missing or non-text image refuses the whole call, so no part is stored. Each
  // message names set_badge.
  const Row rows[] = {
      {"count above 32 bits", R"({"count": 5000000000, "image": ""})"},
      {"count one above the largest", R"({"count": 4294967296, "image": ""})"},
      {"negative count", R"({"count": -1, "image": ""})"},
      {"fractional count", R"({"count": 2.5, "image": ""})"},
      {"count in floating notation", R"({"count": 7.0, "image": ""})"},
      {"count as text", R"({"count": "7", "image": ""})"},
      {"image missing though count is valid", R"({"count": 7})"},
      {"image not a text", R"({"count": 7, "image": null})"},
      {"no arguments at all", "null"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto answer = from_app("set_badge", row.args);
    ASSERT_TRUE(answer.rejected);
    EXPECT_NE(answer.rejected->find("set_badge"), std::string::npos) << *answer.rejected;
  }
  // Nothing from the rejected rows reached the state, the overlay or the tray.
  EXPECT_EQ(state->badge(), (Badge{2, "x"}));
  EXPECT_EQ(overlay->applied.size(), 1u);
  EXPECT_EQ(tray->counts.size(), 1u);
}

TEST_F(BridgeCalls, SetInCallStoresTheFlagBeforeAskingForThePrompt) {
  EXPECT_EQ(from_app("set_in_call", R"({"isInCall": true})").resolved, json::Value(nullptr));
  EXPECT_TRUE(updates->in_call());
  EXPECT_TRUE(from_app("set_in_call", R"({"isInCall": "false"})").rejected);
  EXPECT_TRUE(from_app("set_in_call", R"({"isInCall": 0})").rejected);
  EXPECT_TRUE(updates->in_call());
  EXPECT_TRUE(from_app("set_in_call", R"({"isInCall": false})").resolved);
  EXPECT_FALSE(updates->in_call());
  // The end of the call is what lets a held-back prompt show: the prompt sees it.
  EXPECT_EQ(prompt->in_call_seen, (std::vector<bool>{true, false}));

  // Without a restart prompt, set_in_call still stores the flag and resolves.
  context.restart_prompt = nullptr;
  EXPECT_TRUE(from_app("set_in_call", R"({"isInCall": true})").resolved);
  EXPECT_TRUE(updates->in_call());
}

TEST_F(BridgeCalls, AutostartAnswersTheStateReadBack) {
  struct Row {
    const char* name;
    bool enabled;
    bool readable;
    bool changes_fail;
    const char* command;
    const char* args;
    bool answer;
    std::vector<std::string> requests;
  };
  // The answer is what is_enabled reads after any change, not what was asked for. In the last row,
  // enable succeeds and enabled becomes true, but the read-back fails, so the answer is false.
  const Row rows[] = {
      {"read on", true, true, false, "get_autostart", "null", true, {}},
      {"read off", false, true, false, "get_autostart", "{}", false, {}},
      {"unreadable reads as off", true, false, false, "get_autostart", "null", false, {}},
      {"switch on", false, true, false, "set_autostart", R"({"enabled": true})", true, {"enable"}},
      {"switch off", true, true, false, "set_autostart", R"({"enabled": false})", false, {"disable"}},
      {"failed switch on shows the unchanged state", false, true, true, "set_autostart", R"({"enabled": true})",
       false, {"enable"}},
      {"failed switch off shows the unchanged state", true, true, true, "set_autostart", R"({"enabled": false})",
       true, {"disable"}},
      {"switched on but unreadable afterwards", false, false, false, "set_autostart", R"({"enabled": true})",
       false, {"enable"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    *launch_at_login = FakeLaunchAtLogin{};
    // Each row starts from a fresh fake, so requests holds only that row's calls.
    launch_at_login->enabled = row.enabled;
    launch_at_login->readable = row.readable;
    launch_at_login->changes_fail = row.changes_fail;
    EXPECT_EQ(from_app(row.command, row.args).resolved, json::Value(row.answer));
    EXPECT_EQ(launch_at_login->requests, row.requests);
  }

  *launch_at_login = FakeLaunchAtLogin{};
  // An enabled value that is not a JSON boolean, or none at all, is refused before any request
  // reaches the service.
  for (const char* bad : {R"({"enabled": "true"})", R"({"enabled": 1})", R"({"enabled": null})", "{}"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(from_app("set_autostart", bad).rejected);
  }
  EXPECT_TRUE(launch_at_login->requests.empty());
}

TEST_F(BridgeCalls, AutostartWithoutTheServiceAnswersFalse) {
  // With no service, both commands resolve false instead of rejecting.
  context.launch_at_login = nullptr;
  EXPECT_EQ(from_app("get_autostart").resolved, json::Value(false));
  EXPECT_EQ(from_app("set_autostart", R"({"enabled": true})").resolved, json::Value(false));
}

TEST_F(BridgeCalls, ShowWindowBringsTheWindowUpAndAppliesTheOverlayThreeTimes) {
  // A badge is stored first so the overlay applications that show_window makes can be seen.
  ASSERT_TRUE(from_app("set_badge", R"({"count": 1, "image": "a"})").resolved);
  auto& window = app.main_window();
  window.visible = false;
  EXPECT_EQ(from_app("show_window").resolved, json::Value(nullptr));
  // The window is unminimized, shown and focused in that order; the overlay is applied once at
  // once and twice more by timers.
  EXPECT_EQ(window.requests, (std::vector<std::string>{"unminimize", "show", "focus"}));
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(overlay->applied, (std::vector<Badge>{{1, "a"}, {1, "a"}}));  // set_badge's, then show's

  ASSERT_EQ(app.watched.size(), 2u);
  EXPECT_EQ(app.watched[0]->delay, 300ms);
  EXPECT_EQ(app.watched[1]->delay, 1500ms);
  // The later applications use the badge stored when they run, not the one at the call.
  state->set_badge({5, "b"});
  // The fake host never fires timers, so each callback is run by hand; each one reads the badge
  // from state when it runs.
  for (const auto& timer : app.watched) {
    ASSERT_EQ(timer->fd, -1);
    ASSERT_TRUE(timer->alive);
    timer->callback();
    EXPECT_FALSE(timer->alive) << "a timer that has run is let go";
  }
  EXPECT_EQ(overlay->applied, (std::vector<Badge>{{1, "a"}, {1, "a"}, {5, "b"}, {5, "b"}}));
}

TEST_F(BridgeCalls, ShowWindowWithoutAWindowOrOverlayDoesNoMore) {
  // Without an overlay the window is still raised, but no timers are set.
  context.badge.overlay = nullptr;
  EXPECT_TRUE(from_app("show_window").resolved);
  EXPECT_EQ(app.main_window().requests, (std::vector<std::string>{"unminimize", "show", "focus"}));
  EXPECT_TRUE(app.watched.empty());

  context.badge.overlay = overlay;
  app.windows.clear();
  // With no window the call still resolves, but nothing is applied and no timers are set.
  EXPECT_TRUE(from_app("show_window").resolved);
  EXPECT_TRUE(overlay->applied.empty());
  EXPECT_TRUE(app.watched.empty());
}

// The reply a host hands to the shell: one answer at most, whoever holds it last.
TEST(BridgeReply, AnswersOnceAndRejectsWhatNobodyAnswered) {
  using Answers = std::vector<std::pair<bool, std::string>>;
  class Recording final : public host::BridgeReply::Destination {
   public:
    explicit Recording(Answers& answers) : m_answers(answers) {}
    void answer(bool resolved, std::string text) override { m_answers.emplace_back(resolved, std::move(text)); }

   private:
    Answers& m_answers;
  };
  // What destroying an unanswered reply delivers: a rejection carrying kNoAnswer's text.
  const std::pair<bool, std::string> unanswered{false, std::string(host::BridgeReply::kNoAnswer)};

  Answers first;
  {
    host::BridgeReply reply(std::make_unique<Recording>(first));
    // The first answer wins, and the later reject and resolve go nowhere. The value is written
    // compactly, as {"ok":true}.
    reply.resolve(json::Value{{"ok", true}});
    reply.reject("too late");
    reply.resolve(nullptr);
  }
  EXPECT_EQ(first, (Answers{{true, R"({"ok":true})"}}));

  Answers dropped;
  { host::BridgeReply reply(std::make_unique<Recording>(dropped)); }
  // A reply destroyed without an answer still answers once, with the rejection.
  EXPECT_EQ(dropped, Answers{unanswered});

  // Moving hands the one answer on; a reply moved over an unanswered one rejects that one.
  Answers moved, replaced;
  {
    host::BridgeReply reply(std::make_unique<Recording>(moved));
    host::BridgeReply other(std::make_unique<Recording>(replaced));
    host::BridgeReply holder(std::move(reply));
    reply.resolve(1);  // moved from: nothing left to answer
    // Assigning over other, which had no answer yet, rejects other's destination at once; moved
    // receives only the final reject.
    other = std::move(holder);
    EXPECT_EQ(replaced, Answers{unanswered});
    EXPECT_TRUE(moved.empty());
    other.reject("refused");
  }
  EXPECT_EQ(moved, (Answers{{false, "refused"}}));
  EXPECT_EQ(replaced, Answers{unanswered});
}

TEST(Updates, OneTakerGetsThePendingUpdateAndOnePromptOpens) {
  // set_pending replaces what was pending. Eight threads then race take_pending and open_prompt.
  Updates updates;
  EXPECT_FALSE(updates.take_pending());
  PendingUpdate first;
  first.update.version = "2.1.0";
  PendingUpdate second;
  second.update.version = "2.2.0";
  second.installer = {1, 2, 3};
  updates.set_pending(first);
  updates.set_pending(second);  // replaces the first
  ASSERT_TRUE(updates.has_pending());

  std::atomic<int> installs{0};
  std::atomic<int> prompts{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (auto taken = updates.take_pending()) {
        EXPECT_EQ(taken->update.version, "2.2.0");
        EXPECT_EQ(taken->installer, (std::vector<std::uint8_t>{1, 2, 3}));
        ++installs;
      }
      // open_prompt answers false only to the caller that opens the prompt and true to the rest
      // while it stays open, so exactly one thread counts a prompt.
      if (!updates.open_prompt()) ++prompts;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(prompts, 1);
  EXPECT_FALSE(updates.has_pending());
  updates.close_prompt();
  // After close_prompt, the next open_prompt opens it again and so answers false.
  EXPECT_FALSE(updates.open_prompt());
}

}  // namespace
}  // namespace velmora
