#pragma once
// Where the update check asks: the endpoint formed from the configured update address,
// the https-only rule, the placeholders a publisher may put into the address, and this
// build's platform identity (which also chooses the entry of a per-platform manifest).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/url.hpp"

namespace velmora::update {

inline constexpr std::string_view kManifestFile = "/latest.json";
inline constexpr std::string_view kInsecureEndpointMessage =
    "The configured updater endpoint must use a secure protocol like `https`.";

struct PlatformIdentity {
  std::string target;          // "linux" here; "windows" in a Windows build
  std::string arch;            // "x86_64", "i686", "aarch64", "armv7", "riscv64"
  std::string installer_kind;  // the package kind of this build; empty when it has none
};

// This build's identity: its operating system and processor family, with the given
// installer kind (the build setting; empty = none).
PlatformIdentity this_build_platform(std::string_view installer_kind);

// The keys of a per-platform manifest this build accepts, most specific first:
// "<target>-<arch>-<kind>" (only with an installer kind), then "<target>-<arch>".
std::vector<std::string> platform_keys(const PlatformIdentity& platform);

// `update_base` + "/latest.json", parsed as an absolute URL. Trailing "/" of the base are
// dropped first, so ".../desktop/" and ".../desktop" both give ".../desktop/latest.json".
// nullopt when nothing is left of the base or the result does not parse: then the program
// never checks for updates.
std::optional<url::Url> update_endpoint(std::string_view update_base);

// Fails with kInsecureEndpointMessage unless the endpoint's scheme is exactly "https".
Result<void> require_secure_endpoint(const url::Url& endpoint);

// The running version as it goes into an address: control characters (0x00-0x1F, 0x7F),
// bytes above 0x7F and "+" percent-encoded with upper-case hex; everything else as is.
std::string encode_current_version(std::string_view version);

// Replaces, in this order and each over the whole text, "%7B%7Bcurrent_version%7D%7D",
// "%7B%7Btarget%7D%7D", "%7B%7Barch%7D%7D", "%7B%7Bbundle_type%7D%7D", then the same four
// in their literal "{{...}}" form, by the encoded current version, the target, the arch
// and the installer kind ("unknown" when there is none).
std::string substitute_placeholders(std::string_view text, std::string_view current_version,
                                    const PlatformIdentity& platform);

// The address of one manifest request: the endpoint, placeholders substituted, parsed
// again. Requires an https endpoint first.
Result<url::Url> manifest_request_url(const url::Url& endpoint, std::string_view current_version,
                                      const PlatformIdentity& platform);

}  // namespace velmora::update
