#pragma once
// Semantic Versioning 2.0.0 (https://semver.org/): strict parsing,
// precedence, and the build-metadata tie-break the update check uses on top of it.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace velmora::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers, as written
  std::vector<std::string> build;       // dot-separated identifiers, as written

  // Equal in every part, build metadata included.
  friend bool operator==(const Version&, const Version&) = default;

  // "major.minor.patch[-pre][+build]"; parse(to_string()) gives the same Version back.
  std::string to_string() const;
};

// Parses `text` as a whole. Refuses a leading "v" (removing it is the caller's business),
// leading zeros in numeric parts and numeric pre-release identifiers, empty identifiers,
// characters outside [0-9A-Za-z-], surrounding whitespace, and major/minor/patch values
// that do not fit in 64 bits.
Result<Version> parse(std::string_view text);

// Precedence as the SemVer 2.0.0 text defines it (item 11). Build metadata is ignored, so
// 1.0.0+a and 1.0.0+b are equivalent here.
std::strong_ordering compare_precedence(const Version& a, const Version& b);

// Precedence, then build metadata as a last tie-break: a version without build metadata
// ranks below one with it; otherwise the identifiers are compared left to right (numeric
// ones numerically and below alphanumeric ones, alphanumeric ones in ASCII order) and the
// longer list ranks higher when all shared identifiers are equal. Identifiers that are
// numerically equal but spelled differently ("01" and "1") are ordered by their text, so
// this is equality exactly when operator== holds.
std::strong_ordering compare_with_build(const Version& a, const Version& b);

}  // namespace velmora::semver
