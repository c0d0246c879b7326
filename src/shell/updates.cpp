/*
 * Each accessor takes only its own field's lock, and holds it just for the copy, assignment or
 * exchange it does.
 */
#include "shell/updates.hpp"

#include <utility>

namespace velmora {

std::optional<Updates::Clock::time_point> Updates::snoozed_until() const {
  std::lock_guard lock(m_snoozed_until_lock);
  return m_snoozed_until;
}

void Updates::set_snoozed_until(Clock::time_point until) {
  std::lock_guard lock(m_snoozed_until_lock);
  m_snoozed_until = until;
}

bool Updates::has_pending() const {
  std::lock_guard lock(m_pending_lock);
  return m_pending.has_value();
}

void Updates::set_pending(PendingUpdate pending) {
  std::optional<PendingUpdate> previous;
  {
    std::lock_guard lock(m_pending_lock);
    // The replaced update moves into `previous`, whose destructor runs after this scope releases
    // the lock.
    previous = std::exchange(m_pending, std::move(pending));
  }
  // The replaced installer's bytes are freed outside the lock.
}

std::optional<PendingUpdate> Updates::take_pending() {
  std::lock_guard lock(m_pending_lock);
  // Of concurrent callers, the first to lock gets the update; the rest get nullopt.
  return std::exchange(m_pending, std::nullopt);
}

}  // namespace velmora
