/*
 * Whole-text forms of the header's character tests. Each applies the char version to every byte,
 * so to_lower leaves multibyte UTF-8 unchanged and is_ascii rejects it.
 */
#include "core/ascii.hpp"

#include <algorithm>

namespace velmora::ascii {

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return is_ascii(c); });
}

bool is_all_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return is_digit(c); });
}

std::string to_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = to_lower(c);
  return lower;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return to_lower(x) == to_lower(y); });
}

}  // namespace velmora::ascii
