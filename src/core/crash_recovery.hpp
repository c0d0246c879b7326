#pragma once
// What the shell does when a view's web process ends without being asked to (a crash, the
// out-of-memory killer): reload it, at most a few times a minute, so that a page that kills
// its process on every load never turns into a loop that burns the CPU. Pure: the caller
// passes the time.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "core/navigation.hpp"

namespace velmora::crash_recovery {

using Clock = std::chrono::steady_clock;

struct Limits {
  int reloads = 3;                          // at most this many reloads ...
  Clock::duration period = std::chrono::seconds(60);  // ... within any period this long
};

struct Verdict {
  // Reload now; otherwise the next reload is due in `wait` (more than zero).
  bool reload_now = true;
  Clock::duration wait{};
};

// Counts the reloads of one view. A crash is judged against the reloads of the last
// `period`: fewer than `reloads` of them, and the view reloads now (the reload is
// recorded); else it must wait until the oldest of them leaves the period (nothing is
// recorded). A clock that steps back never makes a wait longer than one period.
class ReloadBudget {
 public:
  explicit ReloadBudget(Limits limits = {}) : m_limits(limits) {}
  Verdict on_crash(Clock::time_point now);

 private:
  Limits m_limits;
  std::deque<Clock::time_point> m_reloads;
};

// Where the content view goes after a crash: the address it showed when that address has
// the application's origin (scheme, host and port), else the application's address.
std::string reload_target(const std::optional<std::string>& current_url, const navigation::Rules& rules);

// The local page shown once the view stopped reloading: the offline page's look, saying
// that the application stopped, with a button that loads `target` (where the view was,
// see reload_target) and no automatic retry.
std::string stopped_page_url(std::string_view local_origin, std::string_view target);

// True when `current_url` is that page (any target).
bool is_stopped_page(std::string_view current_url, std::string_view local_origin);

// Where "try again" leads from one of the shell's own pages (`current_url` on
// `local_origin`: the offline page or the stopped page): the address in its `url` parameter
// when that is on the application's origin, else the application's address.
std::string retry_target(std::string_view current_url, std::string_view local_origin, const navigation::Rules& rules);

}  // namespace velmora::crash_recovery
