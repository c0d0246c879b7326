#include "core/deep_link.hpp"

#include <algorithm>

#include "core/ascii.hpp"

namespace velmora::deep_link {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii::to_lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool contains_ignoring_case(std::string_view text, std::string_view needle) {
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (starts_with_ignoring_case(text.substr(i), needle)) return true;
  }
  return false;
}

// A "." or ".." segment, raw or with its dots encoded, anywhere in the path part.
bool has_dot_segment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool is_link(std::string_view arg) {
  return arg.size() > kScheme.size() && starts_with_ignoring_case(arg, kScheme) && arg[kScheme.size()] == ':';
}

std::optional<std::string_view> find_link(std::span<const std::string> args) {
  for (const std::string& arg : args) {
    if (is_link(arg)) return std::string_view(arg);
  }
  return std::nullopt;
}

std::optional<std::string> target(std::string_view link, const url::Url& app_url) {
  if (!is_link(link) || link.size() > kMaxLength) return std::nullopt;
  std::string_view rest = link.substr(kScheme.size() + 1);
  if (rest.starts_with("//")) rest.remove_prefix(2);
  // "velmora:////evil.example" would be a network-path reference once joined.
  if (rest.starts_with("/")) return std::nullopt;
  for (const char c : rest) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '\\') return std::nullopt;
  }
  // The path alone decides where the link leads (the query and fragment are the page's to
  // read, and may well hold an encoded slash or an address). In it: an "@" reads as
  // credentials to anyone joining it loosely, and encoded slashes, backslashes and dots as
  // a way out of the path given to a server or a later decoding step.
  const std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  if (path.find('@') != std::string_view::npos || has_dot_segment(path)) return std::nullopt;
  for (const std::string_view encoded : {"%2f", "%5c", "%2e"}) {
    if (contains_ignoring_case(path, encoded)) return std::nullopt;
  }

  const url::Origin app_origin = url::origin(app_url);
  if (app_origin.is_opaque()) return std::nullopt;
  const std::string joined = app_origin.ascii_serialization() + "/" + std::string(rest);
  const auto parsed = url::parse(joined);
  if (!parsed || !url::same_origin(url::origin(*parsed), app_origin) || parsed->includes_credentials()) {
    return std::nullopt;
  }
  return url::serialize(*parsed);
}

}  // namespace velmora::deep_link
