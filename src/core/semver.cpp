#include "core/semver.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/ascii.hpp"

namespace velmora::semver {
namespace {

bool is_identifier_char(char c) { return ascii::is_alphanumeric(c) || c == '-'; }


// <numeric identifier> ::= "0" | <positive digit> <digits>, within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (s.empty() || !ascii::is_all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Splits a dot-separated identifier list; numeric identifiers may not carry leading zeros
// when `numeric_leading_zero_allowed` is off (pre-release), may when on (build metadata).
Result<std::vector<std::string>> parse_identifiers(std::string_view text, std::string_view whole,
                                                   bool numeric_leading_zero_allowed) {
  std::vector<std::string> identifiers;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view id = text.substr(0, dot);
    if (id.empty()) return fail("invalid version `" + std::string(whole) + "`: empty identifier");
    if (!std::ranges::all_of(id, is_identifier_char)) {
      return fail("invalid version `" + std::string(whole) + "`: unexpected character in `" +
                  std::string(id) + "`");
    }
    if (!numeric_leading_zero_allowed && id.size() > 1 && id.front() == '0' && ascii::is_all_digits(id)) {
      return fail("invalid version `" + std::string(whole) + "`: leading zero in `" +
                  std::string(id) + "`");
    }
    identifiers.emplace_back(id);
    if (dot == std::string_view::npos) return identifiers;
    text.remove_prefix(dot + 1);
  }
}

// Compares two digit strings by value without converting them, so any length works.
std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
  const auto strip = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
  };
  a = strip(a);
  b = strip(b);
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

// Item 11.4: numeric identifiers compare numerically and rank below alphanumeric ones;
// alphanumeric ones compare in ASCII order; a longer list ranks higher when all shared
// identifiers are equal.
std::strong_ordering compare_identifier_lists(const std::vector<std::string>& a,
                                              const std::vector<std::string>& b) {
  const std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const bool a_numeric = ascii::is_all_digits(a[i]);
    const bool b_numeric = ascii::is_all_digits(b[i]);
    std::strong_ordering order = std::strong_ordering::equal;
    if (a_numeric && b_numeric) {
      order = compare_digits(a[i], b[i]);
      // Build identifiers may be spelled "01" and "1"; their text keeps the order total.
      if (order == 0) order = a[i].compare(b[i]) <=> 0;
    } else if (a_numeric != b_numeric) {
      order = a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      order = a[i].compare(b[i]) <=> 0;
    }
    if (order != 0) return order;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::string Version::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  const auto append = [&text](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      text += i == 0 ? lead : '.';
      text += ids[i];
    }
  };
  append('-', prerelease);
  append('+', build);
  return text;
}

Result<Version> parse(std::string_view text) {
  const auto invalid = [text](std::string_view why) {
    return fail("invalid version `" + std::string(text) + "`: " + std::string(why));
  };
  Version version;
  std::string_view rest = text;

  // Build metadata starts at the first "+"; a second "+" is an invalid character there.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = TRY(parse_identifiers(rest.substr(plus + 1), text, true));
    rest = rest.substr(0, plus);
  }
  // The pre-release starts at the first "-" (the core holds none).
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    version.prerelease = TRY(parse_identifiers(rest.substr(dash + 1), text, false));
    rest = rest.substr(0, dash);
  }

  std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return invalid("expected major.minor.patch");
    }
    const std::string_view number = rest.substr(0, dot);
    const auto value = parse_number(number);
    if (!value) {
      if (number.size() > 1 && number.front() == '0' && ascii::is_all_digits(number)) {
        return invalid("leading zero in `" + std::string(number) + "`");
      }
      if (!number.empty() && ascii::is_all_digits(number)) return invalid("number too large");
      return invalid("expected a number, found `" + std::string(number) + "`");
    }
    *parts[i] = *value;
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  return version;
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
  // 11.2: major, minor and patch numerically.
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // 11.3: a version without pre-release ranks above one with it.
  if (a.prerelease.empty() != b.prerelease.empty()) {
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // 11.4: identifier by identifier.
  return compare_identifier_lists(a.prerelease, b.prerelease);
}

std::strong_ordering compare_with_build(const Version& a, const Version& b) {
  if (auto order = compare_precedence(a, b); order != 0) return order;
  // Build metadata has no precedence of its own; as a last tie-break a version without it
  // ranks below one with it, then the identifiers decide as pre-release ones do.
  if (a.build.empty() != b.build.empty()) {
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return compare_identifier_lists(a.build, b.build);
}

}  // namespace velmora::semver
