// SemVer. Input: a version, then optionally a newline and a second one. A parsed version
// prints as text that parses back to it; precedence is reflexive and antisymmetric.
#include "core/semver.hpp"
#include "fuzz_check.hpp"

#include <compare>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const auto [first, second] = fuzz::split_first_line(fuzz::as_text(data, size));
  const auto a = semver::parse(first);
  if (!a) return 0;
  const auto printed = semver::parse(a->to_string());
  fuzz::check(printed.has_value() && *printed == *a, "a version does not survive printing");
  fuzz::check(semver::compare_precedence(*a, *a) == 0, "a version is not equal to itself");
  const auto b = semver::parse(second);
  if (!b) return 0;
  const auto ab = semver::compare_precedence(*a, *b);
  const auto ba = semver::compare_precedence(*b, *a);
  fuzz::check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0), "precedence is not antisymmetric");
  const auto ab_build = semver::compare_with_build(*a, *b);
  fuzz::check((ab_build == 0) == (*a == *b), "the build tie-break misses a difference");
  fuzz::check(ab == 0 || ab_build == ab, "the build tie-break overrides precedence");
  return 0;
}
