#pragma once
// Values fixed when the program is built (cmake/BuildSettings.cmake validates them).
// Nothing here can change at run time.

#include <string_view>

namespace velmora::build {

// The app.config.json text built into the program.
extern const std::string_view kAppConfigText;
// Empty, or 64 lowercase hexadecimal characters. Held in memory only: never log it.
extern const std::string_view kClientSecret;
// The minisign public-key file as base64 text (152 characters), or empty.
extern const std::string_view kUpdatePublicKey;
// "run" (Linux), "nsis", "msi" or "": which installer key of a release manifest this build
// prefers ("linux-<arch>-run" before "linux-<arch>").
extern const std::string_view kInstallerKind;
extern const bool kContentProtected;
extern const bool kInsecureOriginAsSecure;
// False in builds that a package manager updates (VELMORA_SELF_UPDATE=OFF): no update
// check ever runs.
extern const bool kSelfUpdate;

}  // namespace velmora::build
