/*
 * Builds the address the update check fetches. The build's target and arch are fixed at compile
 * time and feed both platform_keys and the placeholder values. update_endpoint forms the manifest
 * address from the configured base. manifest_request_url checks that address is https, substitutes
 * the placeholders into its serialized form and parses the result again.
 */
#include "core/update_endpoint.hpp"

#include <array>
#include <utility>

#include "core/url_encoding.hpp"

namespace velmora::update {
namespace {

constexpr std::string_view kTarget =
#if defined(_WIN32)
    "windows";
#elif defined(__APPLE__)
    "darwin";
#else
    "linux";
#endif

// An unknown processor family stops the build, so no build lacks an arch key.
constexpr std::string_view kArch =
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
    "i686";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
    "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    "riscv64";
#else
#error "unknown processor family: add its name for the update platform key"
#endif

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a value containing its own placeholder is not
  // expanded again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

PlatformIdentity this_build_platform(std::string_view installer_kind) {
  return PlatformIdentity{.target = std::string(kTarget),
                          .arch = std::string(kArch),
                          .installer_kind = std::string(installer_kind)};
}

std::vector<std::string> platform_keys(const PlatformIdentity& platform) {
  // Example: target linux, arch x86_64 and kind k give "linux-x86_64-k" then "linux-x86_64"; an
  // empty kind gives only the second.
  std::string base = platform.target + "-" + platform.arch;
  if (platform.installer_kind.empty()) return {base};
  return {base + "-" + platform.installer_kind, base};
}

std::optional<url::Url> update_endpoint(std::string_view update_base) {
  while (update_base.ends_with('/')) update_base.remove_suffix(1);
  // A base made only of slashes ends up empty here and gives no endpoint.
  if (update_base.empty()) return std::nullopt;
  return url::parse(std::string(update_base) + std::string(kManifestFile));
}

Result<void> require_secure_endpoint(const url::Url& endpoint) {
  if (endpoint.scheme != "https") return fail(std::string(kInsecureEndpointMessage));
  return {};
}

std::string encode_current_version(std::string_view version) {
  std::string encoded;
  for (unsigned char c : version) {
    // + is outside the C0 control set, so it is encoded here by hand as %2B.
    if (c == '+') {
      encoded += "%2B";
    } else {
      // The C0 control set is exactly 0x00-0x1F and everything above 0x7E.
      url::percent_encode_byte(c, url::PercentEncodeSet::c0_control, encoded);
    }
  }
  return encoded;
}

std::string substitute_placeholders(std::string_view text, std::string_view current_version,
                                    const PlatformIdentity& platform) {
  const std::string version = encode_current_version(current_version);
  const std::string kind = platform.installer_kind.empty() ? "unknown" : platform.installer_kind;
  // The percent-encoded spellings come first, so a placeholder is found whether the serialized
  // address keeps its braces or has them encoded.
  const std::array<std::pair<std::string_view, std::string_view>, 8> replacements{{
      {"%7B%7Bcurrent_version%7D%7D", version},
      {"%7B%7Btarget%7D%7D", platform.target},
      {"%7B%7Barch%7D%7D", platform.arch},
      {"%7B%7Bbundle_type%7D%7D", kind},
      {"{{current_version}}", version},
      {"{{target}}", platform.target},
      {"{{arch}}", platform.arch},
      {"{{bundle_type}}", kind},
  }};
  std::string result(text);
  for (const auto& [placeholder, value] : replacements) replace_all(result, placeholder, value);
  return result;
}

Result<url::Url> manifest_request_url(const url::Url& endpoint, std::string_view current_version,
                                      const PlatformIdentity& platform) {
  // The https check runs on the configured endpoint, before any substitution.
  TRY(require_secure_endpoint(endpoint));
  std::string rewritten = substitute_placeholders(url::serialize(endpoint), current_version, platform);
  // Parsed again because the substituted values can change the address's parts; a result that no
  // longer parses is an error carrying the rewritten text.
  auto parsed = url::parse(rewritten);
  if (!parsed) return fail("the update endpoint is not a valid URL after substitution: " + rewritten);
  return *parsed;
}

}  // namespace velmora::update
