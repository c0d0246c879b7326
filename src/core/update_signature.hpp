#pragma once
// Verification of a downloaded update against the publisher's minisign signature.
//
// Wire shapes (all base64 on the wire):
//   public key:  "Ed" | key id (8) | Ed25519 public key (32)               = 42 bytes
//   signature:   "Ed" or "ED" | key id (8) | Ed25519 signature (64)        = 74 bytes
// The public-key text is base64 of a whole minisign public-key file (untrusted comment
// line, key line); the signature text is base64 of a whole minisign signature file
// (untrusted comment, signature line, "trusted comment: " line, global signature line).

#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.hpp"

namespace velmora {

enum class RequireSignedVersion { no, yes };

struct UpdateSignatureInput {
  std::string_view announced_version;  // the manifest's version, normalised
  std::string_view signature_text;     // the manifest's `signature` string
  std::string_view public_key_text;    // the build's update public key
  RequireSignedVersion require_signed_version = RequireSignedVersion::no;
};

// Succeeds only when `bytes` carry a valid signature by the given key, the trusted comment
// is covered by a valid global signature, and a "version:" field in the trusted comment
// (when there is one) names the announced version. Checks the key ids before any
// cryptography. Error texts:
//   "The signature was created with a different key than the one provided"
//   "The signature verification failed"
//   "Invalid encoding in minisign data"
//   "Unexpected signature algorithm" (public key tag)
//   "This signature algorithm is not supported by this implementation" (signature tag)
//   "The update was signed for version <v> but the update endpoint announced version <a>. ..."
//   and, for texts that are not base64 of UTF-8, a message naming the undecodable text.
// Pure: no side effects.
Result<void> verify_update_signature(const UpdateSignatureInput& input,
                                     std::span<const std::uint8_t> bytes);

}  // namespace velmora
