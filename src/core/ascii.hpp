#pragma once
// ASCII character classes and case mapping, as the URL, SemVer, date and menu rules use
// them: locale-independent, and false for every byte above 0x7F.

#include <string>
#include <string_view>

namespace velmora::ascii {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_upper_alpha(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower_alpha(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_alpha(char c) { return is_upper_alpha(c) || is_lower_alpha(c); }
constexpr bool is_alphanumeric(char c) { return is_alpha(c) || is_digit(c); }
constexpr bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
// Printable and not a space: U+0021 to U+007E.
constexpr bool is_graphic(char c) { return c > 0x20 && c < 0x7F; }

// The value of a hex digit, -1 for any other character.
constexpr int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char to_lower(char c) { return is_upper_alpha(c) ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii(std::string_view text);
bool is_all_digits(std::string_view text);  // true for the empty text
std::string to_lower(std::string_view text);
// `a` equals `b` when ASCII letters are compared without case (HTTP field names, schemes).
bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace velmora::ascii
