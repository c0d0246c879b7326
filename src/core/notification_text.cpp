/*
 * Repairs page-supplied text into valid UTF-8 and cuts it to a character and byte bound, and
 * counts admissions in a one-second sliding window. bounded first checks whether the whole text
 * fits, and only when it does not does it set aside room for the ellipsis before cutting.
 */
#include "core/notification_text.hpp"

#include "core/utf8.hpp"

namespace velmora::notification_text {

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The length in bytes of the longest prefix of valid UTF-8 `text` within `bound`.
std::size_t prefix_within(std::string_view text, Bound bound) {
  std::size_t characters = 0, end = 0;
  while (end < text.size()) {
    std::size_t next = end + 1;
    while (next < text.size() && is_continuation(text[next])) ++next;
    // A character is taken only whole. With a 4-byte bound, "a€" (1 + 3 bytes) ends at 4 and fits,
    // while a further character would push next past 4 and stop the loop.
    if (next > bound.bytes || characters + 1 > bound.characters) break;
    end = next;
    ++characters;
  }
  return end;
}

}  // namespace

std::string bounded(std::string_view text, Bound bound) {
  std::string valid = utf8::decode_with_replacement(text);
  if (prefix_within(valid, bound) == valid.size()) return valid;
  // Room for the mark: one character, and its bytes.
  const Bound rest{.characters = bound.characters > 0 ? bound.characters - 1 : 0,
                   .bytes = bound.bytes > kEllipsis.size() ? bound.bytes - kEllipsis.size() : 0};
  valid.resize(prefix_within(valid, rest));
  // With no characters allowed, or fewer bytes than the mark takes, the result is empty and
  // carries no mark. With exactly the mark's bytes, the result is the mark alone.
  if (bound.characters > 0 && bound.bytes >= kEllipsis.size()) valid += kEllipsis;
  return valid;
}

bool RateLimit::admit(Clock::time_point now) {
  while (!m_admitted.empty() && now - m_admitted.front() >= std::chrono::seconds(1)) m_admitted.pop_front();
  if (m_admitted.size() >= m_per_second) return false;
  m_admitted.push_back(now);
  return true;
}

}  // namespace velmora::notification_text
