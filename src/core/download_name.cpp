#include "core/download_name.hpp"

#include <cstdint>

namespace velmora::downloads {

namespace {

constexpr std::size_t kMaxBytes = 200;      // leaves room for " (n)" and ".part" under NAME_MAX
constexpr std::size_t kMaxExtension = 16;  // longer "extensions" are part of the name

// The length of the UTF-8 sequence at the start of `s` and its code point, or 0 when the
// bytes there are not a well-formed sequence.
std::size_t utf8_sequence(std::string_view s, char32_t& code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xe0) == 0xc0) {
    length = 2, code_point = lead & 0x1f, min = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, code_point = lead & 0x0f, min = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, code_point = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(i) & 0x3f);
  }
  // Overlong forms, surrogates and values past Unicode are not UTF-8.
  if (code_point < min || code_point > 0x10ffff || (code_point >= 0xd800 && code_point <= 0xdfff)) return 0;
  return length;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Where the extension starts ("." included), or npos: a dot that is not the first
// character, followed by a short extension.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtension) return std::string_view::npos;
  return dot;
}

// The longest prefix of `s` of at most `bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view s, std::size_t bytes) {
  if (s.size() <= bytes) return s;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<std::uint8_t>(s[end]) & 0xc0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  std::string name;
  for (std::size_t i = 0; i < suggested.size();) {
    char32_t c = 0;
    const std::size_t length = utf8_sequence(suggested.substr(i), c);
    if (length == 0) {
      ++i;
      continue;
    }
    if (c == '/' || c == '\\') {
      name += '_';
    } else if (!is_control(c)) {
      name.append(suggested.substr(i, length));
    }
    i += length;
  }
  // A leading dot would hide the file (or name "." or ".."); spaces around a name are
  // invisible in a file manager.
  const std::size_t first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return "download";
  if (name.size() > kMaxBytes) {
    const std::size_t dot = extension_start(name);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::string_view stem = std::string_view(name).substr(0, dot == std::string::npos ? name.size() : dot);
    name = std::string(utf8_prefix(stem, kMaxBytes - extension.size())) + extension;
  }
  return name;
}

std::string numbered_name(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  const std::size_t dot = extension_start(name);
  const std::string suffix = " (" + std::to_string(n) + ")";
  if (dot == std::string_view::npos) return std::string(name) + suffix;
  return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

std::string partial_name(std::string_view name) { return std::string(name) + ".part"; }

}  // namespace velmora::downloads
