// UTF-8 validation, repair, decoding and truncation, shared by every reader of text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/utf8.hpp"

namespace velmora {
namespace {

using namespace std::string_literals;

// The UTF-8 bytes of U+FFFD, the replacement character. The rows below expect one of these for
// each ill-formed subpart.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8, DecodingReplacesEachMaximalIllFormedSubpartOnce) {
  struct Row {
    const char* name;
    std::string input;
    std::string expected;
  };
  // The counts follow the subpart rule. "TruncatedThreeByte" E2 82 is a valid prefix cut short, so
  // it becomes one replacement. In the overlong, surrogate and above-Unicode rows the lead byte
  // cannot begin any sequence with the bytes after it, so every byte gets its own replacement. For
  // example, C0 AF gives two.
  const std::vector<Row> rows{
      {"Valid", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"StrayContinuation", "a\x80z", "a" + kFffd + "z"},
      {"TruncatedThreeByte", "\xE2\x82z", kFffd + "z"},
      {"TruncatedAtEnd", "z\xF0\x9F\x98", "z" + kFffd},
      {"OverlongTwoByte", "\xC0\xAF", kFffd + kFffd},
      {"OverlongThreeByte", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"Surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"AboveUnicode", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"InvalidLead", "\xF5\xFF", kFffd + kFffd},
      {"NulKept", "a\0b"s, "a\0b"s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(utf8::decode_with_replacement(row.input), row.expected);
    // A row counts as valid exactly when decoding leaves it unchanged. Every decoded output must
    // then pass validation itself.
    EXPECT_EQ(utf8::is_valid(row.input), row.input == row.expected);
    EXPECT_TRUE(utf8::is_valid(row.expected));
  }
}

TEST(Utf8, AppendEncodesEachLengthAtItsBoundaries) {
  struct Row {
    char32_t code_point;
    std::string bytes;
  };
  // Each pair of rows is the last code point of one length and the first of the next. For example,
  // 0x7F takes one byte and 0x80 takes two; 0x7FF takes two and 0x800 takes three.
  const std::vector<Row> rows{{0x7F, "\x7F"},
                              {0x80, "\xC2\x80"},
                              {0x7FF, "\xDF\xBF"},
                              {0x800, "\xE0\xA0\x80"},
                              {0xFFFD, kFffd},
                              {0x10000, "\xF0\x90\x80\x80"},
                              {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<std::uint32_t>(row.code_point));
    std::string out;
    utf8::append(out, row.code_point);
    EXPECT_EQ(out, row.bytes);
  }
}

TEST(Utf8, DecodeFirstReadsOneWellFormedSequence) {
  struct Row {
    const char* name;
    std::string input;
    std::optional<utf8::Decoded> expected;
  };
  // A row expects either the code point with its byte length or nullopt. Nullopt covers empty
  // input, a cut-short sequence and "BrokenBySecondLead", where the lead E2 is followed by a new
  // lead byte C3 instead of a continuation.
  const std::vector<Row> rows{
      {"Ascii", "az", utf8::Decoded{'a', 1}},
      {"TwoByteThenMore", "\xC3\xA9z", utf8::Decoded{0xE9, 2}},
      {"FourByte", "\xF0\x9F\x98\x80", utf8::Decoded{0x1F600, 4}},
      {"Empty", "", std::nullopt},
      {"StrayContinuation", "\x80", std::nullopt},
      {"Overlong", "\xC0\xAF", std::nullopt},
      {"Surrogate", "\xED\xA0\x80", std::nullopt},
      {"AboveUnicode", "\xF4\x90\x80\x80", std::nullopt},
      {"CutShort", "\xE2\x82", std::nullopt},
      {"BrokenBySecondLead", "\xE2\xC3\xA9", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto decoded = utf8::decode_first(row.input);
    // This is an ASSERT, so a row whose presence differs stops before the optional is dereferenced
    // below.
    ASSERT_EQ(decoded.has_value(), row.expected.has_value());
    if (!decoded) continue;
    EXPECT_EQ(static_cast<std::uint32_t>(decoded->code_point), static_cast<std::uint32_t>(row.expected->code_point));
    EXPECT_EQ(decoded->length, row.expected->length);
  }
}

TEST(Utf8, TruncateNeverCutsASequence) {
  // The text is 7 bytes: a(1), b(1), é(2) and €(3). A limit of 6 drops the whole €. A limit of 3
  // would split é, so only "ab" remains.
  const std::string text = "ab\xC3\xA9\xE2\x82\xAC";  // a b é €
  EXPECT_EQ(utf8::truncate(text, 100), text);
  EXPECT_EQ(utf8::truncate(text, 7), text);
  EXPECT_EQ(utf8::truncate(text, 6), "ab\xC3\xA9");
  EXPECT_EQ(utf8::truncate(text, 3), "ab");
  EXPECT_EQ(utf8::truncate(text, 0), "");
}

}  // namespace
}  // namespace velmora
