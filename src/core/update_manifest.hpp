#pragma once
// The release manifest the update server answers with, the rule for which release counts
// as newer, and the AvailableUpdate record that carries an offered release on to the
// download, the signature check and the installer.
//
// Manifest (one JSON object; names case-sensitive, unknown members ignored, a member given
// twice rejects the document):
//   version | name   string, required, exactly one of the two; leading "v"s are dropped and
//                    the rest must be a SemVer 2.0.0 version
//   notes            string or null
//   pub_date         string or null; RFC 3339 when present, though never used
//   platforms        object of key -> {url, signature}; or absent/null for the single shape,
//   url, signature   which then requires these two at the top level

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/identity.hpp"
#include "core/installer.hpp"
#include "core/semver.hpp"
#include "core/update_endpoint.hpp"
#include "core/update_signature.hpp"

namespace velmora::update {

struct PlatformEntry {
  std::string url;        // absolute, serialised
  std::string signature;  // the signature text, as written
  friend bool operator==(const PlatformEntry&, const PlatformEntry&) = default;
};

struct UpdateManifest {
  semver::Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Per-platform shape: the entries by key. Single shape: nullopt, and `single` is set.
  std::optional<std::map<std::string, PlatformEntry, std::less<>>> platforms;
  std::optional<PlatformEntry> single;
};

// Reads a manifest strictly. Errors name what is wrong:
//   "the `url` field was not set on the updater response" (single shape, also when
//     `signature` is missing too), "the `signature` field was not set on the updater response",
//   "invalid value for `pub_date`: <reason>", "duplicate field `version`" (with `name`),
//   the JSON reader's message for malformed JSON, missing fields and wrong types.
Result<UpdateManifest> parse_update_manifest(std::string_view json_text);

// Whether `text` is an RFC 3339 date-time ("2026-12-16T23:04:05.5+01:00"); the error
// says what is wrong.
Result<void> check_rfc3339(std::string_view text);

// SemVer precedence, then build metadata as the last tie-break; identical versions are
// never newer.
bool is_newer(const semver::Version& offered, const semver::Version& current);

// The entry for this platform: the first of platform_keys() present in a per-platform
// manifest, or the single shape's url and signature. Fails with
// "None of the fallback platforms `[...]` were found in the response `platforms` object".
Result<PlatformEntry> choose_platform_entry(const UpdateManifest& manifest,
                                            const PlatformIdentity& platform);

// The update component's fixed settings. Requests carry no extra headers, no timeout and
// the HTTP client's own proxy behaviour; TLS is never relaxed, so there is no switch for it.
struct UpdateSettings {
  std::string current_version = std::string(identity::kVersion);
  PlatformIdentity platform;
  std::string public_key;  // the minisign public-key text (base64)
  installer::InstallMode install_mode = installer::InstallMode::passive;
  std::vector<std::string> installer_args;
  RequireSignedVersion require_signed_version = RequireSignedVersion::no;
  std::vector<std::string> program_args;  // our own command line, without the program path
};

struct AvailableUpdate {
  std::string current_version;
  std::string version;  // normalised: no leading "v", printed in SemVer form
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;
  UpdateSettings settings;

  // What the signature check and the installer need from this update. The first borrows
  // from this record.
  UpdateSignatureInput signature_input() const;
  installer::InstallSettings install_settings() const;
};

// The decision on one manifest text: the offered release when it is newer than
// settings.current_version, nullopt when it is not, or an error from reading the manifest
// or choosing its platform entry (an entry is only looked for when the release is newer).
Result<std::optional<AvailableUpdate>> evaluate_manifest(std::string_view json_text,
                                                         const UpdateSettings& settings);

}  // namespace velmora::update
