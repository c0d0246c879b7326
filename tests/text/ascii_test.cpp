// The ASCII classes every parser leans on: locale-free, and no byte above 0x7F is ASCII.
#include <gtest/gtest.h>

#include "core/ascii.hpp"

namespace velmora {
namespace {

TEST(Ascii, ClassesAreLocaleFreeAndRefuseHighBytes) {
  EXPECT_TRUE(ascii::is_hex_digit('F') && ascii::is_hex_digit('a') && ascii::is_hex_digit('9'));
  EXPECT_FALSE(ascii::is_hex_digit('g'));
  EXPECT_EQ(ascii::hex_value('B'), 11);
  EXPECT_EQ(ascii::hex_value('z'), -1);
  // Latin-1 letters (as bytes of a UTF-8 sequence) are not ASCII letters.
  EXPECT_FALSE(ascii::is_alpha('\xC9'));
  EXPECT_EQ(ascii::to_lower("A\xC9Z-"), "a\xC9z-");
  EXPECT_TRUE(ascii::equals_ignoring_case("%2E%2e", "%2e%2e"));
  EXPECT_FALSE(ascii::equals_ignoring_case("%2e", "%2e%2e"));
  EXPECT_TRUE(ascii::equals_ignoring_case("content-LENGTH", "Content-Length"));
  EXPECT_FALSE(ascii::equals_ignoring_case("\xC9", "\xE9"));
  EXPECT_FALSE(ascii::is_ascii("caf\xC3\xA9"));
  EXPECT_TRUE(ascii::is_all_digits(""));
  EXPECT_FALSE(ascii::is_all_digits("12a"));
}

}  // namespace
}  // namespace velmora
