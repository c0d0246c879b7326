// Bounds on what a page's notification puts on the desktop: its texts' length, cut where a
// character ends, and the number a second.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/notification_text.hpp"
#include "core/utf8.hpp"

namespace velmora::notification_text {
namespace {

using namespace std::chrono_literals;

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Bounded, CutsLongTextsWhereACharacterEndsAndMarksTheCut) {
  const std::string e_acute = "\xC3\xA9", emoji = "\xF0\x9F\x98\x80", ellipsis(kEllipsis);
  struct Row {
    const char* name;
    std::string input;
    Bound bound;
    std::string expected;
  };
  const std::vector<Row> rows{
      {"ShortTitleUnchanged", "New message", kTitleBound, "New message"},
      {"TitleAtItsBoundUnchanged", repeat("a", 256), kTitleBound, repeat("a", 256)},
      {"TitleOneOverIsCut", repeat("a", 257), kTitleBound, repeat("a", 255) + ellipsis},
      // Two bytes each: the character count bounds the title, not its 600 bytes.
      {"TitleCountsCharactersNotBytes", repeat(e_acute, 300), kTitleBound, repeat(e_acute, 255) + ellipsis},
      // 4100 bytes: 4096 less the mark's 3 leave room for 1023 whole emoji, none split.
      {"BodyCutBeforeAFourByteCharacter", repeat(emoji, 1025), kBodyBound, repeat(emoji, 1023) + ellipsis},
      {"BodyAtItsBoundUnchanged", repeat("x", 4096), kBodyBound, repeat("x", 4096)},
      {"MarkupIsTextHere", "<b>&amp;</b>", kBodyBound, "<b>&amp;</b>"},
      {"IllFormedBytesReplaced", "a\xFF" "b\xE2\x82", kBodyBound, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"Empty", "", kTitleBound, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = bounded(row.input, row.bound);
    EXPECT_EQ(out, row.expected);
    EXPECT_TRUE(utf8::is_valid(out));
    EXPECT_LE(out.size(), row.bound.bytes);
  }
}

TEST(RateLimit, AdmitsSoManyInAnyOneSecond) {
  RateLimit limit(3);
  const auto t0 = RateLimit::Clock::time_point{} + 1h;
  // A burst: the first three go, the rest of that second does not, counted or not.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.admit(t0)) << i;
  EXPECT_FALSE(limit.admit(t0));
  EXPECT_FALSE(limit.admit(t0 + 999ms));
  // The window slides: each earlier admission frees a place one second after it.
  EXPECT_TRUE(limit.admit(t0 + 1s));
  EXPECT_TRUE(limit.admit(t0 + 1s));
  EXPECT_TRUE(limit.admit(t0 + 1s));
  EXPECT_FALSE(limit.admit(t0 + 1500ms));
  EXPECT_TRUE(limit.admit(t0 + 2s));
}

}  // namespace
}  // namespace velmora::notification_text
