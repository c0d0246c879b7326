#include "core/downloads.hpp"

#include "core/utf8.hpp"

namespace velmora::downloads {

namespace {

constexpr std::size_t kMaxBytes = 200;      // leaves room for " (n)" and ".part" under NAME_MAX
constexpr std::size_t kMaxExtension = 16;  // longer "extensions" are part of the name

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Where the extension starts ("." included), or npos: a dot that is not the first
// character, followed by a short extension.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtension) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  std::string name;
  for (std::size_t i = 0; i < suggested.size();) {
    // Bytes that are not UTF-8 are left out one by one.
    const auto decoded = utf8::decode_first(suggested.substr(i));
    if (!decoded) {
      ++i;
      continue;
    }
    const char32_t c = decoded->code_point;
    if (c == '/' || c == '\\') {
      name += '_';
    } else if (!is_control(c)) {
      name.append(suggested.substr(i, decoded->length));
    }
    i += decoded->length;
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
    name = std::string(utf8::truncate(stem, kMaxBytes - extension.size())) + extension;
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
