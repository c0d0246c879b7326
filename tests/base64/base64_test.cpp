// Strict base64: the RFC 4648 vectors both ways, and every way a text can fail to be the
// one canonical encoding of its bytes.
#include "core/base64.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "core/json.hpp"

namespace velmora::base64 {
namespace {

// Copies each character into one byte unchanged; used for the ASCII column of the section 10
// vectors.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Reads two hex digits at a time, so an odd trailing digit is dropped and empty text gives no
// bytes; std::stoi throws on a pair that is not hex.
std::vector<std::uint8_t> bytes_of_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

TEST(Base64, Rfc4648VectorsHoldBothWays) {
  // If the file is missing the text is empty, parse_strict fails, and the assertion below stops
  // the test.
  std::ifstream in(std::string(VELMORA_TESTDATA_DIR) + "/base64/vectors.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto data = json::parse_strict(text);
  ASSERT_TRUE(data.has_value()) << data.error().message;

  std::vector<std::pair<std::vector<std::uint8_t>, std::string>> pairs;
  for (const auto& row : (*data)["section_10_test_vectors"]) {
    pairs.emplace_back(bytes_of(row["decoded_ascii"].get<std::string>()), row["encoded"]);
  }
  for (const auto& row : (*data)["section_9_examples"]) {
    pairs.emplace_back(bytes_of_hex(row["decoded_hex"].get<std::string>()), row["encoded"]);
  }
  // Fixes the total number of vectors, so a data file that lost rows fails here instead of passing
  // on fewer cases.
  ASSERT_EQ(pairs.size(), 10u);
  int passed = 0;
  for (const auto& [bytes, encoded] : pairs) {
    SCOPED_TRACE(encoded);
    const auto decoded = decode(encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, bytes);
    EXPECT_EQ(encode(bytes), encoded);
    // Only feeds the printed summary; the EXPECTs above are what fail the test.
    passed += (decoded == bytes && encode(bytes) == encoded) ? 1 : 0;
  }
  std::cout << "RFC 4648 vectors passing both ways: " << passed << "/" << pairs.size() << "\n";
}

TEST(Base64, RefusesEveryNonCanonicalText) {
  struct Row {
    const char* why;
    std::string_view text;
  };
  const Row rows[] = {
      {"pad bits set before ==", "Zh=="},
      {"pad bits set before =", "Zm9="},
      {"padding missing (1 byte)", "Zg"},
      {"padding missing (2 bytes)", "Zm8"},
      {"one pad character short", "Zg="},
      {"padding where none is due", "Zm9v===="},
      {"one pad character too many", "Zg==="},
      {"padding in the middle", "Zg==Zg=="},
      {"length not a multiple of 4", "Zm9vY"},
      {"lone padding", "===="},
      {"outside the alphabet", "Zm9v!A=="},
      {"URL-safe minus", "FPucA9l-"},
      {"URL-safe underscore", "FPuc_9l+"},
      {"line break", "Zm9v\nYmFy"},
      {"trailing line break", "Zm9vYmFy\n"},
      {"CRLF", "Zm9v\r\nYmFy"},
      {"space", "Zm9v YmFy"},
      {"leading space", " Zm9vYmFy"},
      {"TAB", "Zm9v\tYmFy"},
      {"NUL inside", std::string_view("Zm9v\0YmFy", 9)},
      {"bytes above 0x7F that libsodium takes for alphabet characters", "Zm\xC8\x89YmFy"},
      {"a lone byte above 0x7F", "Zm9v\xFFmFy"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_FALSE(decode(row.text).has_value());
  }
}

TEST(Base64, RoundTripsEveryByteValueAtEachPaddingLength) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // The lengths leave 253 mod 3 = 1, 254 mod 3 = 2, 255 mod 3 = 0 and 256 mod 3 = 1 bytes in the
  // last group, covering two pad characters, one and none. For example, 253 bytes become 85
  // groups, which is 340 characters.
  for (std::size_t n : {253u, 254u, 255u, 256u}) {
    SCOPED_TRACE(n);
    const std::span<const std::uint8_t> slice(all.data(), n);
    const std::string text = encode(slice);
    EXPECT_EQ(text.size() % 4, 0u);
    const auto back = decode(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(std::ranges::equal(*back, slice));
  }
}

}  // namespace
}  // namespace velmora::base64
