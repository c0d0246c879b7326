// The update flow on a fake clock, with a fake cycle, installer and prompt: when an update
// goes in silently, when it is offered, how calls and "Later" hold the prompt back, that
// only one of loop, prompt and Quit installs, and that the loop's wait ends at stop().
#include "shell/update_flow.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <future>
#include <thread>

#include "shell/update_service.hpp"
#include "support/fake_host.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = Updates::Clock;
using test::FakeApplication;

PendingUpdate offer(const std::string& version) {
  PendingUpdate pending;
  pending.update.version = version;
  pending.installer = {'#', '!'};
  return pending;
}

// A flow on a fake clock whose every effect is written to one log.
class FlowHarness {
 public:
  FlowHarness() {
    UpdateFlowHooks hooks;
    hooks.now = [this] {
      std::lock_guard lock(m_lock);
      return m_now;
    };
    hooks.check = [this](const url::Url&) {
      record("check");
      if (during_check) during_check();
      return server;
    };
    hooks.install = [this](const PendingUpdate& pending, const std::function<void()>& release) -> Result<void> {
      release();
      record("install " + pending.update.version + " (released " + std::to_string(app.released_before_exit.load()) + ")");
      if (install_fails) return fail("a sharing violation occurred");
      return {};
    };
    hooks.prepare_for_exit = [this](host::Application&) { record("prepare for exit"); };
    hooks.show_prompt = [this](host::Application&, std::function<void(bool)> answer) {
      record("prompt");
      std::lock_guard lock(m_lock);
      m_answers.push_back(std::move(answer));
    };
    // Threads run in place: each step happens when the test makes it.
    hooks.start_thread = [this](std::string_view, std::function<void()> task) {
      ++threads_started;
      task();
    };
    hooks.wait_until = [this](Clock::time_point deadline) {
      const auto waited = deadline - now();
      record("wait " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(waited).count()) + " s");
      if (between_passes.empty()) return false;
      auto step = std::move(between_passes.front());
      between_passes.erase(between_passes.begin());
      step();
      set_now(deadline);
      return true;
    };
    flow = std::make_shared<UpdateFlow>(updates, std::move(hooks));
  }

  Clock::time_point now() {
    std::lock_guard lock(m_lock);
    return m_now;
  }
  void set_now(Clock::time_point t) {
    std::lock_guard lock(m_lock);
    m_now = t;
  }
  void record(std::string line) {
    std::lock_guard lock(m_lock);
    log.push_back(std::move(line));
  }
  std::vector<std::string> take_log() {
    std::lock_guard lock(m_lock);
    return std::exchange(log, {});
  }
  // Answers the oldest prompt on screen.
  void answer(bool restart) {
    std::function<void(bool)> next;
    {
      std::lock_guard lock(m_lock);
      ASSERT_FALSE(m_answers.empty()) << "no prompt to answer";
      next = std::move(m_answers.front());
      m_answers.erase(m_answers.begin());
    }
    next(restart);
  }
  // What the page's set_in_call does.
  void set_in_call(bool in_call) {
    updates->set_in_call(in_call);
    flow->prompt_restart(app);
  }
  // One cycle whose download completes `after` the start.
  void cycle_completing_at(Clock::duration after) {
    set_now(start + after);
    flow->run_update_cycle(app, endpoint, start);
  }

  const Clock::time_point start = Clock::time_point{} + 1000h;
  const url::Url endpoint = *url::parse("https://updates.example/desktop/latest.json");
  FakeApplication app;
  std::shared_ptr<Updates> updates = std::make_shared<Updates>();
  std::optional<PendingUpdate> server = offer("2.0.3");
  std::function<void()> during_check;  // e.g. the download taking its time
  bool install_fails = false;
  int threads_started = 0;
  std::vector<std::function<void()>> between_passes;
  std::shared_ptr<UpdateFlow> flow;
  std::vector<std::string> log;

 private:
  std::mutex m_lock;
  Clock::time_point m_now = start;
  std::vector<std::function<void(bool)>> m_answers;
};

class UpdateFlowTest : public ::testing::Test, public FlowHarness {};

TEST_F(UpdateFlowTest, DownloadTimeAndCallDecideBetweenSilentInstallAndPrompt) {
  using Log = std::vector<std::string>;
  const Log silent = {"check", "prepare for exit", "install 2.0.3 (released 1)"};
  const Log prompt = {"check", "prompt"};
  const struct {
    const char* name;
    Clock::duration completed_after;
    bool in_call;
    Log log;
    bool after_failed_install = false;
  } rows[] = {
      {"90 s after start, no call: installed without asking", 90s, false, silent},
      {"119.9 s is 119 whole seconds: still silent", 119s + 900ms, false, silent},
      {"120 s: offered in the prompt", 120s, false, prompt},
      {"125 s: offered in the prompt", 125s, false, prompt},
      // The prompt is asked for but shows nothing during a call.
      {"90 s during a call: neither", 90s, true, {"check"}},
      // Started again by an installer that failed: asking keeps it from a restart loop.
      {"90 s in a run after a failed installation: offered in the prompt", 90s, false, prompt, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FlowHarness fresh;  // a flow of its own per row
    if (row.after_failed_install) fresh.flow->ask_before_installing();
    fresh.updates->set_in_call(row.in_call);
    fresh.cycle_completing_at(row.completed_after);
    EXPECT_EQ(fresh.take_log(), row.log);
    // Installed: nothing is left pending. Otherwise the update waits.
    EXPECT_EQ(fresh.updates->has_pending(), row.log != silent);
  }
}

TEST_F(UpdateFlowTest, AFailedSilentInstallFallsBackToThePromptWithNothingLeftToInstall) {
  install_fails = true;
  cycle_completing_at(30s);
  EXPECT_EQ(take_log(), (std::vector<std::string>{"check", "prepare for exit", "install 2.0.3 (released 1)"}));
  // The update was consumed by the attempt, so prompt_restart had nothing to show.
  EXPECT_FALSE(updates->has_pending());
}

TEST_F(UpdateFlowTest, EndingACallShowsTheHeldBackPromptAtOnce) {
  set_in_call(true);
  cycle_completing_at(60s);
  EXPECT_EQ(take_log(), std::vector<std::string>{"check"});
  set_in_call(true);
  EXPECT_EQ(take_log(), std::vector<std::string>{});
  set_in_call(false);
  EXPECT_EQ(take_log(), std::vector<std::string>{"prompt"});
  // Still on screen: a second call end shows no second prompt.
  set_in_call(false);
  EXPECT_EQ(take_log(), std::vector<std::string>{});

  answer(true);
  EXPECT_EQ(take_log(), (std::vector<std::string>{"prepare for exit", "install 2.0.3 (released 1)"}));
}

TEST_F(UpdateFlowTest, LaterHoldsThePromptBackThreeHoursAndTheLoopsNextPassBringsItBack) {
  during_check = [&] { set_now(now() + 130s); };  // the first download completes after 130 s
  between_passes = {
      [&] {
        EXPECT_EQ(take_log(), (std::vector<std::string>{"check", "prompt", "wait 14400 s"}));
        server = offer("2.0.4");  // a newer release appears; the server is not asked again
        answer(false);            // "Later"
        EXPECT_EQ(updates->snoozed_until(), now() + kPromptSnooze);
        EXPECT_FALSE(updates->prompt_open());
        // A call ending two hours later shows nothing: the three hours are not over.
        set_now(now() + 2h);
        set_in_call(true);
        set_in_call(false);
        EXPECT_EQ(take_log(), std::vector<std::string>{});
      },
      [&] {
        // The loop's next pass, four hours after the first ended, shows it again.
        EXPECT_EQ(take_log(), (std::vector<std::string>{"prompt", "wait 14400 s"}));
        answer(false);  // Escape and the close box answer as "Later" does
      },
  };
  flow->spawn_updater(app, "https://updates.example/desktop/");
  EXPECT_EQ(threads_started, 3) << "the updater thread, and one per answer";
  EXPECT_EQ(take_log(), (std::vector<std::string>{"prompt", "wait 14400 s"}));
  EXPECT_EQ(updates->take_pending()->update.version, "2.0.3");
}

TEST_F(UpdateFlowTest, RestartNowAfterACallBeganCountsAsLater) {
  cycle_completing_at(200s);
  EXPECT_EQ(take_log(), (std::vector<std::string>{"check", "prompt"}));
  updates->set_in_call(true);
  answer(true);
  EXPECT_EQ(take_log(), std::vector<std::string>{});
  EXPECT_EQ(updates->snoozed_until(), now() + kPromptSnooze);
  EXPECT_TRUE(updates->has_pending());
}

TEST_F(UpdateFlowTest, TwoCallEndsAtTheSameMomentShowOnePrompt) {
  updates->set_pending(offer("2.0.3"));
  for (int round = 0; round < 50; ++round) {
    std::barrier together(2);
    auto call_ends = [&] {
      together.arrive_and_wait();
      set_in_call(false);
    };
    std::thread a(call_ends), b(call_ends);
    a.join();
    b.join();
    ASSERT_EQ(take_log(), std::vector<std::string>{"prompt"}) << "round " << round;
    answer(false);
    updates->set_snoozed_until(now() - 1s);  // lifted for the next round
  }
}

TEST_F(UpdateFlowTest, QuitInstallsThePendingUpdateAndOnlyOneOfSeveralCallersGetsIt) {
  EXPECT_FALSE(flow->install_pending(app)) << "nothing pending";
  EXPECT_EQ(take_log(), std::vector<std::string>{});

  updates->set_pending(offer("2.0.3"));
  EXPECT_TRUE(flow->install_pending(app));
  EXPECT_FALSE(flow->install_pending(app)) << "taken by the first";
  EXPECT_EQ(take_log(), (std::vector<std::string>{"prepare for exit", "install 2.0.3 (released 1)"}));

  // An installer that cannot start: false (Quit then ends normally), the update is gone,
  // and no prompt can appear for it.
  install_fails = true;
  updates->set_pending(offer("2.0.4"));
  EXPECT_FALSE(flow->install_pending(app));
  EXPECT_FALSE(updates->has_pending());
  flow->prompt_restart(app);
  EXPECT_EQ(take_log(), (std::vector<std::string>{"prepare for exit", "install 2.0.4 (released 2)"}));
}

TEST_F(UpdateFlowTest, NoUpdateAddressMeansNoThreadAndNoTraffic) {
  for (const char* base : {"", "/", "not a url"}) {
    SCOPED_TRACE(base);
    flow->spawn_updater(app, base);
  }
  EXPECT_EQ(threads_started, 0);
  EXPECT_EQ(take_log(), std::vector<std::string>{});
}

TEST_F(UpdateFlowTest, NoUpdateFoundKeepsTheLoopQuietAndCheckingEveryFourHours) {
  server = std::nullopt;
  between_passes = {[] {}, [] {}};
  flow->spawn_updater(app, "https://updates.example");
  EXPECT_EQ(take_log(), (std::vector<std::string>{"check", "wait 14400 s", "check", "wait 14400 s", "check",
                                                  "wait 14400 s"}));
}

TEST(UpdateFlowThread, AnHttpAddressGivesAThreadWhoseCyclesFailSilentlyAndStopWakesItsWait) {
  // The program's own check: an http endpoint fails before any request is made.
  auto state = std::make_shared<AppState>();
  auto hooks = program_update_hooks(
      {.public_key = "", .installer_kind = "run", .program_args = {}, .shell = nullptr, .files = nullptr}, state,
      std::make_shared<WindowStateService>(std::make_shared<test::FakeWindowStateFile>()));
  std::promise<void> checked;
  std::atomic<int> checks{0};
  auto program_check = hooks.check;
  hooks.check = [&](const url::Url& endpoint) {
    auto found = program_check(endpoint);
    EXPECT_FALSE(found.has_value());
    if (checks++ == 0) checked.set_value();
    return found;
  };
  auto ended = std::make_shared<std::promise<void>>();
  auto thread_ended = ended->get_future();
  hooks.start_thread = [ended](std::string_view, std::function<void()> task) {
    std::thread([task = std::move(task), ended] {
      task();
      ended->set_value();
    }).detach();
  };
  hooks.show_prompt = [](host::Application&, std::function<void(bool)>) { ADD_FAILURE() << "no prompt"; };
  FakeApplication app;
  auto updates = std::make_shared<Updates>();
  auto flow = std::make_shared<UpdateFlow>(updates, std::move(hooks));
  flow->spawn_updater(app, "http://127.0.0.1:9");
  ASSERT_EQ(checked.get_future().wait_for(30s), std::future_status::ready);
  // The loop now sits in its four-hour wait; stopping wakes it and the thread ends.
  EXPECT_EQ(thread_ended.wait_for(200ms), std::future_status::timeout);
  flow->stop();
  EXPECT_EQ(thread_ended.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(checks.load(), 1);
  // Once stopped, the flow reaches the application no more: not even Quit prepares an exit.
  updates->set_pending(offer("2.0.3"));
  EXPECT_FALSE(flow->install_pending(app));
  EXPECT_FALSE(state->quitting());
}

}  // namespace
}  // namespace velmora
