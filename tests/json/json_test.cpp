/*
 * Tests parse_strict and the member readers built on it. They cover duplicate member names at any
 * depth with the byte offset of the error, trailing text after the value, the kMaxDepth nesting
 * bound, and the ranges the u32 and i32 readers accept. They also check that reader errors name
 * the member. error_position pulls the offset back out of an error message so rows can compare it
 * with an expected number.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

namespace velmora::json {
namespace {

// The byte offset a parse error names: its message ends in " at byte <offset>".
std::size_t error_position(const Error& error) {
  // rfind takes the last " at byte ", so the description before it may contain the same words. The
  // 9 skipped is the length of " at byte ". When the marker is missing, a failure is recorded and
  // 0 is returned, so the caller's comparison also fails instead of parsing garbage.
  const auto at = error.message.rfind(" at byte ");
  EXPECT_NE(at, std::string::npos) << error.message;
  return at == std::string::npos ? 0 : std::stoul(error.message.substr(at + 9));
}

TEST(StrictJson, RejectsDuplicateMembersAtAnyDepth) {
  struct Row {
    const char* name;
    const char* text;
    std::size_t position;  // just past the second name's closing quote
  };
  const Row rows[] = {
      {"top level", R"({"a":1,"a":2})", 10},
      {"same value twice", R"({"a":1,"a":1})", 10},
      {"nested object", R"({"x":{"b":true,"b":false}})", 18},
      {"object in array", R"([{"c":1},{"c":1,"c":2}])", 19},
      {"escaped spelling of the same name", R"({"a":1,"\u0061":2})", 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto parsed = parse_strict(row.text);
    ASSERT_FALSE(parsed.has_value());
    // The message must begin with the description, and error_position then reads the offset from
    // its end.
    EXPECT_TRUE(parsed.error().message.starts_with("duplicate member")) << parsed.error().message;
    EXPECT_EQ(error_position(parsed.error()), row.position);
  }
}

// Duplicates are checked within one object only: "k" may recur in sibling objects and in separate
// array elements.
TEST(StrictJson, AcceptsSameNameInSiblingObjects) {
  auto parsed = parse_strict(R"({"a":{"k":1},"b":{"k":2},"c":[{"k":3},{"k":4}]})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ((*parsed)["c"][1]["k"], 4);
}

TEST(StrictJson, RejectsTrailingTextButNotWhitespace) {
  // Space, tab, CR and LF around the value are all accepted.
  EXPECT_TRUE(parse_strict(" \t\r\n{\"a\":\"b\"} \n\t\r").has_value());
  using namespace std::literals;
  // The sv literals keep embedded NUL bytes in the view's length; a plain const char* would end at
  // the first \0 and "1\0" would read as the valid "1". \x0b (vertical tab) is not JSON
  // whitespace.
  for (std::string_view text : {"{} x"sv, "{}{}"sv, "{},"sv, "1 2"sv, "{}\x0b"sv, "1\0"sv, "{}\0{}"sv}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_strict(text).has_value());
  }
}

TEST(StrictJson, ErrorsCarryDescriptionAndPosition) {
  auto parsed = parse_strict("{\n  \"url\": tru\n}");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_FALSE(parsed.error().message.starts_with(" at byte")) << "a description comes first";
  // The broken literal `tru` comes after the member name and colon (bytes 0 to 9), so the reported
  // offset must be at least 10, not the start of the text.
  EXPECT_GE(error_position(parsed.error()), 10u);
}

TEST(StrictJson, BoundsNesting) {
  // Exactly kMaxDepth nested arrays parse; one more level is refused, so the bound is inclusive.
  std::string deep(kMaxDepth, '[');
  deep += std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse_strict(deep).has_value());
  std::string deeper(kMaxDepth + 1, '[');
  deeper += std::string(kMaxDepth + 1, ']');
  EXPECT_FALSE(parse_strict(deeper).has_value());
}

TEST(StrictJson, UnsignedReaderTakesOnlyPlainIntegersInRange) {
  struct Row {
    const char* json;
    std::optional<std::uint32_t> expected;  // nullopt: must be refused
  };
  const Row rows[] = {
      {"0", 0u},
      {"7", 7u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},           // one above the range
      {"5000000000", std::nullopt},
      {"18446744073709551616", std::nullopt}, // beyond 64 bits: arrives as a float
      {"-1", std::nullopt},                   // negative
      {"-0", std::nullopt},                   // a signed zero is still written as negative
      {"2.5", std::nullopt},                  // fraction
      {"7.0", std::nullopt},                  // floating notation of an integer
      {"7e0", std::nullopt},                  // exponent notation of an integer
      {"\"7\"", std::nullopt},                // a string of digits
      {"true", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    // Each value becomes the "count" member of an object. The ASSERT below requires the document
    // itself to parse, so every refusal in this table comes from require_u32, not the parser.
    auto object = parse_strict(std::string(R"({"count":)") + row.json + "}");
    ASSERT_TRUE(object.has_value());
    auto value = require_u32(*object, "count");
    if (row.expected) {
      ASSERT_TRUE(value.has_value()) << value.error().message;
      EXPECT_EQ(*value, *row.expected);
    } else {
      ASSERT_FALSE(value.has_value());
      // A refusal must name the member in backticks.
      EXPECT_NE(value.error().message.find("`count`"), std::string::npos);
    }
  }
}

TEST(StrictJson, SignedReaderRange) {
  struct Row {
    const char* json;
    std::optional<std::int32_t> expected;
  };
  const Row rows[] = {
      {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX}, {"-1", -1},
      {"-2147483649", std::nullopt}, {"2147483648", std::nullopt},
      {"1.5", std::nullopt}, {"1e3", std::nullopt}, {"\"1\"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    auto object = parse_strict(std::string(R"({"x":)") + row.json + "}");
    ASSERT_TRUE(object.has_value());
    auto value = require_i32(*object, "x");
    // Comparing has_value against the row both checks refusals and stops before dereferencing a
    // missing value.
    ASSERT_EQ(value.has_value(), row.expected.has_value());
    if (row.expected) {
      EXPECT_EQ(*value, *row.expected);
    }
  }
}

TEST(StrictJson, MemberReadersNameTheMember) {
  auto object = parse_strict(R"({"s":"text","b":true,"n":1})");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(require_string(*object, "s").value(), "text");
  EXPECT_TRUE(require_bool(*object, "b").value());
  // The missing-member message is checked word for word; the other errors only have to contain the
  // member's name.
  EXPECT_EQ(require_string(*object, "missing").error().message, "missing field `missing`");
  EXPECT_NE(require_string(*object, "n").error().message.find("`n`"), std::string::npos);
  EXPECT_FALSE(require_bool(*object, "s").has_value());
  // Reading a member from an array value fails rather than finding anything.
  EXPECT_FALSE(require_string(Value::array(), "s").has_value());
  EXPECT_EQ(find_member(*object, "nope"), nullptr);
}

}  // namespace
}  // namespace velmora::json
