#pragma once
// What lies between an update check and the installation, shared by the updater thread,
// the prompt's thread and the UI thread for the life of the process. Each field has its
// own lock or is atomic; a lock is held only while a value is looked at, replaced or taken
// out, never across a dialog, network request or installation, and never two at once.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "core/update_manifest.hpp"
#include "host/application.hpp"

namespace velmora {

// A downloaded and verified update waiting to be installed.
struct PendingUpdate {
  update::AvailableUpdate update;
  std::vector<std::uint8_t> installer;
};

class Updates {
 public:
  using Clock = std::chrono::steady_clock;

  // No prompt is shown before this instant.
  std::optional<Clock::time_point> snoozed_until() const;
  void set_snoozed_until(Clock::time_point until);

  bool has_pending() const;
  // Replaces any update that was waiting.
  void set_pending(PendingUpdate pending);
  // Takes the waiting update out, leaving none: of several concurrent callers exactly one
  // gets it.
  std::optional<PendingUpdate> take_pending();

  // The page reported an ongoing call.
  bool in_call() const { return m_in_call.load(); }
  void set_in_call(bool in_call) { m_in_call.store(in_call); }

  // A restart prompt is on screen. open_prompt() sets the flag and returns whether it was
  // already set, so that of two callers racing to show a prompt only one goes ahead.
  bool prompt_open() const { return m_prompt_open.load(); }
  bool open_prompt() { return m_prompt_open.exchange(true); }
  void close_prompt() { m_prompt_open.store(false); }

 private:
  mutable std::mutex m_snoozed_until_lock;
  std::optional<Clock::time_point> m_snoozed_until;
  mutable std::mutex m_pending_lock;
  std::optional<PendingUpdate> m_pending;
  std::atomic<bool> m_in_call{false};
  std::atomic<bool> m_prompt_open{false};
};

// The restart prompt of the update flow as the page's call state reaches it.
class RestartPrompt {
 public:
  virtual ~RestartPrompt() = default;
  // Shows the prompt when an update is waiting and nothing holds it back (a call, an open
  // prompt, the user's postponement); returns at once, never waiting for the user.
  virtual void prompt_restart(host::Application& app) = 0;
};

}  // namespace velmora
