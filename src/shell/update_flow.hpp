#pragma once
// The update flow: a thread of its own asks the update server for a newer release at start
// and then every four hours, downloads and verifies it, and installs it at once when that
// happens within two minutes of start and outside a call; otherwise it asks the user in
// the restart prompt. "Later" (or Escape, or the close box, or a restart asked for while a
// call has begun) holds the question back for three hours. While the page reports a call
// nothing is shown or installed; ending the call shows a held-back prompt at once.
//
// Threads: the updater thread runs the loop; the UI thread builds the prompt and delivers
// set_in_call and the tray's Quit; each answered prompt is handled on a thread of its own,
// since installing verifies the whole installer again and the window must stay responsive.
// Whatever has to touch windows (saving their state, the host's pre-exit clean-up) is
// handed to the UI thread and waited for.
//
// Every check, download and verification error goes to the log and nowhere else: the next
// pass of the loop is the next attempt. The updater thread is named kUpdaterThreadName, the threads
// that handle answers kPromptThreadName.

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "core/error.hpp"
#include "core/url.hpp"
#include "host/application.hpp"
#include "shell/updates.hpp"

namespace velmora {

// From the end of one cycle to the start of the next.
inline constexpr std::chrono::seconds kUpdateCycleInterval{14'400};
// An update downloaded within this many whole seconds of start is installed silently.
inline constexpr std::chrono::seconds kSilentInstallWindow{119};
// How long "Later" holds the prompt back.
inline constexpr std::chrono::seconds kPromptSnooze{10'800};

inline constexpr std::string_view kUpdaterThreadName = "velmora-update";
inline constexpr std::string_view kPromptThreadName = "velmora-prompt";

// The restart prompt's texts, in English; shown translated (text::tr).
inline constexpr const char* kRestartPromptTitle = text::N_("A new version of Velmora is ready.");
inline constexpr const char* kRestartPromptText = text::N_("Restart now to install it.");
// TRANSLATORS: the restart prompt's buttons. The underscore marks the letter that, with Alt,
// presses the button; the two buttons need different letters.
inline constexpr const char* kRestartPromptAccept = text::N_("_Restart now");
// TRANSLATORS: the restart prompt's other button; its access key differs from "_Restart now"'s.
inline constexpr const char* kRestartPromptDecline = text::N_("_Later");

// What the flow does beyond its own decisions. The program's are program_update_hooks()
// (update_service.hpp); tests put a clock, a cycle and an installer of their own here.
struct UpdateFlowHooks {
  using Clock = Updates::Clock;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // One check, download and signature check against `endpoint`: the verified update,
  // nullopt when there is none, or the failure of the step that failed.
  std::function<Result<std::optional<PendingUpdate>>(const url::Url& endpoint)> check;
  // Verifies again, writes the installer, runs `release_before_exit`, starts the installer
  // and ends the process. Returns only when something failed.
  std::function<Result<void>(const PendingUpdate& pending, const std::function<void()>& release_before_exit)>
      install;
  // Sets `quitting` and saves the window state. Run on the UI thread.
  std::function<void(host::Application& app)> prepare_for_exit;
  // Shows the restart prompt (called on the UI thread) and later calls `answer` exactly
  // once, true for "Restart now", false for "Later", Escape or the close box.
  std::function<void(host::Application& app, std::function<void(bool restart)> answer)> show_prompt;
  // Runs `task` on a new thread of its own named `name` (at most 15 characters). Tests may
  // run it in place.
  std::function<void(std::string_view name, std::function<void()> task)> start_thread;
  // Asks a check that is under way to give up at once: the application is exiting.
  std::function<void()> cancel_check;
  // The wait between two passes: blocks until `deadline` and answers true, or answers false
  // as soon as the flow stops. Empty: one wait on the monotonic clock that nothing but its
  // end or stop() wakes.
  std::function<bool(Clock::time_point deadline)> wait_until;
};

class UpdateFlow final : public RestartPrompt, public std::enable_shared_from_this<UpdateFlow> {
 public:
  using Clock = Updates::Clock;

  UpdateFlow(std::shared_ptr<Updates> updates, UpdateFlowHooks hooks);

  // Starts the updater thread for `update_base` + "/latest.json" and returns at once. No
  // thread for an empty base or an address that does not parse. Called once, by the
  // set-up step, after the main window is composed and launch at login is handled.
  void spawn_updater(host::Application& app, std::string_view update_base);

  // Installs nothing without asking in this run: every downloaded update goes to the
  // prompt. For a run started again after an update failed to install, so that an
  // installer that fails every time cannot restart the program over and over. Called
  // before spawn_updater.
  void ask_before_installing() { m_silent_install = false; }

  // Shows the prompt when an update is pending, the user's postponement has run out, no
  // call is going on and no prompt is on screen; returns at once. Any thread.
  void prompt_restart(host::Application& app) override;

  // Takes the pending update out (so that of loop, prompt and Quit only one installs),
  // prepares the exit and installs. Does not return when the installer starts; false when
  // nothing was pending or the installation failed (the update is then dropped, `quitting`
  // stays set). True only when the installer started and the process was not ended (an
  // install hook that does not exit). Any thread.
  bool install_pending(host::Application& app);

  // What a check the user asked for found.
  enum class CheckOutcome {
    up_to_date,
    update_ready,  // pending now (or already); the restart prompt follows unless in a call
    failed,
  };
  struct CheckReport {
    CheckOutcome outcome = CheckOutcome::failed;
    std::string message{};  // failed: what went wrong
  };
  // A check the user asked for (the tray's "Check for updates"): on a thread of its own,
  // one check against `update_base` (unless an update is pending already); an update found
  // is pending from then on and the restart prompt is shown at once, whatever "Later" said
  // before. `report` runs on the UI thread with the outcome. A second request while one
  // runs is dropped. Main thread.
  void check_now(host::Application& app, std::string_view update_base, std::function<void(CheckReport)> report);

  // The prompt's answer: "Restart now" outside a call installs; anything else, or a failed
  // installation, snoozes the prompt for kPromptSnooze and lets the next prompt show.
  void on_prompt_answer(host::Application& app, bool restart);

  // One check, download and decision. `start` is the instant spawn_updater ran.
  void run_update_cycle(host::Application& app, const url::Url& endpoint, Clock::time_point start);

  // One pass of the loop: the prompt when an update is pending, else one cycle.
  void run_loop_pass(host::Application& app, const url::Url& endpoint, Clock::time_point start);

  // Ends the loop at its next wait (at once when it is waiting), cancels a check under way
  // and keeps the flow from reaching the application from then on; then gives the thread
  // up to kStopGrace to end, so that the process does not tear down the network library
  // under it, and leaves it behind after that. Called when the application exits.
  void stop();
  static constexpr std::chrono::seconds kStopGrace{2};
  bool stopped() const;

 private:
  void updater_loop(host::Application& app, url::Url endpoint, Clock::time_point start);
  bool wait_for_next_pass(Clock::time_point deadline);
  // Runs `task` on the UI thread and waits for it; false when the flow stopped first.
  bool call_on_ui_thread(host::Application& app, std::function<void()> task);

  std::shared_ptr<Updates> m_updates;
  UpdateFlowHooks m_hooks;
  // Guards m_stopped and every request to the application made from another thread, so
  // that none is made once the application is going away.
  mutable std::recursive_mutex m_app_lock;
  bool m_stopped = false;
  std::mutex m_wait_lock;
  std::condition_variable m_wait;
  bool m_loop_running = false;  // guarded by m_wait_lock
  bool m_silent_install = true;  // set before the updater thread starts
  std::atomic<bool> m_checking_now{false};
};

}  // namespace velmora
