#include "shell/update_flow.hpp"

#include <pthread.h>

#include <future>
#include <string>
#include <thread>
#include <utility>

#include "core/update_endpoint.hpp"
#include "shell/log.hpp"

namespace velmora {

UpdateFlow::UpdateFlow(std::shared_ptr<Updates> updates, UpdateFlowHooks hooks)
    : m_updates(std::move(updates)), m_hooks(std::move(hooks)) {
  if (!m_hooks.start_thread) {
    m_hooks.start_thread = [](std::string_view name, std::function<void()> task) {
      std::thread([name = std::string(name), task = std::move(task)] {
        // Named so that it can be told apart in /proc, a debugger or a profiler.
        ::pthread_setname_np(::pthread_self(), name.c_str());
        task();
      }).detach();
    };
  }
}

void UpdateFlow::spawn_updater(host::Application& app, std::string_view update_base) {
  // No base, or no address: the program never checks for updates.
  auto endpoint = update::update_endpoint(update_base);
  if (!endpoint) return;
  // The start instant, against which the silent-install window is measured.
  const Clock::time_point start = m_hooks.now();
  // The thread keeps the flow alive for as long as it runs.
  {
    std::lock_guard lock(m_wait_lock);
    m_loop_running = true;
  }
  m_hooks.start_thread(kUpdaterThreadName, [self = shared_from_this(), &app, endpoint = std::move(*endpoint), start] {
    self->updater_loop(app, endpoint, start);
  });
}

void UpdateFlow::updater_loop(host::Application& app, url::Url endpoint, Clock::time_point start) {
  // The first pass starts at once; each later one kUpdateCycleInterval after the previous
  // pass ended.
  while (!stopped()) {
    run_loop_pass(app, endpoint, start);
    if (!wait_for_next_pass(m_hooks.now() + kUpdateCycleInterval)) break;
  }
  std::lock_guard lock(m_wait_lock);
  m_loop_running = false;
  m_wait.notify_all();
}

void UpdateFlow::run_loop_pass(host::Application& app, const url::Url& endpoint, Clock::time_point start) {
  // Once an update is pending the server is not asked again; the pass only repeats the
  // prompt.
  if (m_updates->has_pending()) {
    prompt_restart(app);
  } else {
    run_update_cycle(app, endpoint, start);
  }
}

bool UpdateFlow::wait_for_next_pass(Clock::time_point deadline) {
  if (m_hooks.wait_until) return m_hooks.wait_until(deadline);
  // One wait on the monotonic clock: it ends at the deadline or when stop() wakes it, with
  // no timer firing in between. The loop only guards against spurious wake-ups.
  std::unique_lock lock(m_wait_lock);
  return !m_wait.wait_until(lock, deadline, [this] { return stopped(); });
}

void UpdateFlow::run_update_cycle(host::Application& app, const url::Url& endpoint, Clock::time_point start) {
  // Check, download, verify; a failure of any of them ends the cycle (in the log).
  auto checked = m_hooks.check(endpoint);
  if (!checked) {
    log_failure("checking for updates", checked.error());
    return;
  }
  if (!*checked) return;
  // Waiting from now on; an older pending update is replaced.
  m_updates->set_pending(std::move(**checked));
  // Within the first two minutes and outside a call the update goes in without asking
  // (unless this run follows a failed installation).
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(m_hooks.now() - start);
  if (!m_silent_install || elapsed > kSilentInstallWindow || m_updates->in_call()) {
    prompt_restart(app);
    return;
  }
  if (!install_pending(app)) prompt_restart(app);
}

void UpdateFlow::check_now(host::Application& app, std::string_view update_base,
                           std::function<void(CheckReport)> report) {
  const auto deliver = [this, &app, report](CheckReport result) {
    std::lock_guard lock(m_app_lock);
    if (m_stopped) return;
    app.post([report, result = std::move(result)] { report(result); });
  };
  auto endpoint = update::update_endpoint(update_base);
  if (!endpoint) {
    deliver({.outcome = CheckOutcome::failed, .message = "this program has no update address"});
    return;
  }
  if (m_checking_now.exchange(true)) return;
  m_hooks.start_thread(kPromptThreadName, [self = shared_from_this(), &app, endpoint = std::move(*endpoint), deliver] {
    CheckReport result{.outcome = CheckOutcome::update_ready};
    if (!self->m_updates->has_pending()) {
      auto checked = self->m_hooks.check(endpoint);
      if (!checked) {
        log_failure("checking for updates", checked.error());
        result = {.outcome = CheckOutcome::failed, .message = checked.error().message};
      } else if (!*checked) {
        result.outcome = CheckOutcome::up_to_date;
      } else {
        self->m_updates->set_pending(std::move(**checked));
      }
    }
    if (result.outcome == CheckOutcome::update_ready) {
      // Asked for now: an earlier "Later" does not hold this one back.
      self->m_updates->set_snoozed_until(self->m_hooks.now());
      self->prompt_restart(app);
    }
    self->m_checking_now = false;
    deliver(std::move(result));
  });
}

void UpdateFlow::prompt_restart(host::Application& app) {
  // Only for a pending update, after the postponement and outside a call.
  if (!m_updates->has_pending()) return;
  if (const auto until = m_updates->snoozed_until(); until && *until > m_hooks.now()) return;
  if (m_updates->in_call()) return;
  // Of two callers at the same moment, only the first goes on.
  if (m_updates->open_prompt()) return;
  // The dialog is built on the UI thread; its answer is handled on a thread of its own.
  std::lock_guard lock(m_app_lock);
  if (m_stopped) return;
  auto self = shared_from_this();
  app.post([self, &app] {
    self->m_hooks.show_prompt(app, [self, &app](bool restart) {
      self->m_hooks.start_thread(kPromptThreadName, [self, &app, restart] { self->on_prompt_answer(app, restart); });
    });
  });
}

void UpdateFlow::on_prompt_answer(host::Application& app, bool restart) {
  // A call that began while the prompt was open wins over "Restart now".
  if (restart && !m_updates->in_call() && install_pending(app)) return;
  // "Later", a call, or a failed installation: ask again in three hours at the soonest.
  m_updates->set_snoozed_until(m_hooks.now() + kPromptSnooze);
  m_updates->close_prompt();
}

bool UpdateFlow::install_pending(host::Application& app) {
  // Taken out under its lock: of loop, prompt and Quit only one installs.
  auto pending = m_updates->take_pending();
  if (!pending) return false;
  // `quitting` set and the window state saved, on the UI thread that owns the windows.
  if (!call_on_ui_thread(app, [this, &app] { m_hooks.prepare_for_exit(app); })) return false;
  // Started: the process ends inside. The host's clean-up runs on the UI thread too.
  auto installed = m_hooks.install(*pending, [this, &app] {
    // A loop that has stopped holds nothing left to let go of: the installer starts either way.
    (void)call_on_ui_thread(app, [&app] { app.release_before_exit(); });
  });
  // Failed: the update is dropped and the reason logged; `quitting` stays set. (Success
  // comes back only from an installer whose exit does not end the process, as in tests.)
  log_if_failed("installing the update", installed);
  return installed.has_value();
}

bool UpdateFlow::call_on_ui_thread(host::Application& app, std::function<void()> task) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  {
    std::lock_guard lock(m_app_lock);
    if (m_stopped) return false;
    // On the UI thread itself the task runs inside post(), before it returns.
    app.post([task = std::move(task), done] {
      task();
      done->set_value();
    });
  }
  // A task posted just before the application went away never runs: stop waiting then.
  while (finished.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (stopped()) return false;
  }
  return true;
}

void UpdateFlow::stop() {
  {
    std::lock_guard lock(m_app_lock);
    m_stopped = true;
  }
  if (m_hooks.cancel_check) m_hooks.cancel_check();
  // Taken so that a loop between its check and its wait cannot miss the wake-up.
  std::unique_lock wait_lock(m_wait_lock);
  m_wait.notify_all();
  m_wait.wait_for(wait_lock, kStopGrace, [this] { return !m_loop_running; });
}

bool UpdateFlow::stopped() const {
  std::lock_guard lock(m_app_lock);
  return m_stopped;
}

}  // namespace velmora
