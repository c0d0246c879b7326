#pragma once
// What a page may put on the desktop through notifications: a title and a body of bounded
// length, and a bounded number of notifications a second.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace velmora::notification_text {

struct Bound {
  std::size_t characters;  // code points
  std::size_t bytes;       // of UTF-8
};

// A few hundred characters of title, a few KiB of body: more than any chat message's
// notification needs, and little enough that no page can fill the screen or the bus.
inline constexpr Bound kTitleBound{.characters = 256, .bytes = 1024};
inline constexpr Bound kBodyBound{.characters = 4096, .bytes = 4096};

// Marks a text that was cut.
inline constexpr std::string_view kEllipsis = "\u2026";

// `text` as valid UTF-8 (ill-formed parts replaced, as utf8::decode_with_replacement does)
// within `bound`: a longer text is cut at a character boundary and ends with kEllipsis, the
// mark included in the bound. A text within the bound comes back unchanged.
std::string bounded(std::string_view text, Bound bound);

// At most `per_second` admissions in any one second (a sliding window).
class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateLimit(std::size_t per_second) : m_per_second(per_second) {}

  // Whether one more may go at `now` (times never go back); counted when it may.
  bool admit(Clock::time_point now);

 private:
  std::size_t m_per_second;
  std::deque<Clock::time_point> m_admitted;  // within the last second, oldest first
};

// Notifications a second that reach the desktop; the rest are dropped.
inline constexpr std::size_t kNotificationsPerSecond = 5;

}  // namespace velmora::notification_text
