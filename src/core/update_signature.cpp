#include "core/update_signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/base64.hpp"
#include "core/semver.hpp"
#include "core/utf8.hpp"

namespace velmora {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

using Algorithm = std::array<std::uint8_t, 2>;
using KeyId = std::array<std::uint8_t, 8>;

// The records as they lie on the wire, byte for byte (arrays of bytes: no padding).
// The key line of a public-key file: "Ed" | key id | Ed25519 public key.
struct PublicKeyRecord {
  Algorithm algorithm;
  KeyId key_id;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key;
};
static_assert(sizeof(PublicKeyRecord) == 42);

// The signature line: "Ed" (over the bytes) or "ED" (over their BLAKE2b-512 digest) |
// key id | Ed25519 signature.
struct SignatureRecord {
  Algorithm algorithm;
  KeyId key_id;
  std::array<std::uint8_t, crypto_sign_BYTES> signature;
};
static_assert(sizeof(SignatureRecord) == 74);

constexpr Algorithm kPureEd25519{'E', 'd'};
constexpr Algorithm kPrehashedEd25519{'E', 'D'};

// A signature file: its signature record, the trusted comment and the comment's global
// signature.
struct Signature {
  SignatureRecord record;
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature;

  bool prehashed() const { return record.algorithm == kPrehashedEd25519; }
};

// Base64 of UTF-8 text, as both the key and the signature travel.
std::optional<std::string> decode_text(std::string_view encoded) {
  auto bytes = base64::decode(encoded);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  if (!utf8::is_valid(text)) return std::nullopt;
  return text;
}

// Lines ended by "\n" (a "\r" before it is dropped); a final line feed ends the last line
// rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// One base64 line holding exactly one record.
template <class Record>
std::optional<Record> decode_record(std::string_view line) {
  static_assert(std::is_trivially_copyable_v<Record>);
  const auto bytes = base64::decode(line);
  if (!bytes || bytes->size() != sizeof(Record)) return std::nullopt;
  Record record;
  std::memcpy(&record, bytes->data(), sizeof record);
  return record;
}

bool is_ed25519(const Algorithm& algorithm) {
  return algorithm == kPureEd25519 || algorithm == kPrehashedEd25519;
}

Result<PublicKeyRecord> parse_public_key(std::string_view public_key_text) {
  const auto text = decode_text(public_key_text);
  if (!text) return fail("the update public key is not base64-encoded UTF-8 text");
  const auto lines = split_lines(*text);
  if (lines.size() != 2) return fail(std::string(kInvalidEncoding));

  const auto key = decode_record<PublicKeyRecord>(lines[1]);
  if (!key) return fail(std::string(kInvalidEncoding));
  if (!is_ed25519(key->algorithm)) return fail("Unexpected signature algorithm");
  return *key;
}

Result<Signature> parse_signature(std::string_view signature_text) {
  const auto text = decode_text(signature_text);
  if (!text) return fail("the update signature is not base64-encoded UTF-8 text");
  const auto lines = split_lines(*text);
  if (lines.size() != 4) return fail(std::string(kInvalidEncoding));

  // Line 1 is the untrusted comment: nothing in it is used.
  const auto record = decode_record<SignatureRecord>(lines[1]);
  if (!record) return fail(std::string(kInvalidEncoding));
  if (!is_ed25519(record->algorithm)) {
    return fail("This signature algorithm is not supported by this implementation");
  }
  if (!lines[2].starts_with(kTrustedCommentPrefix)) return fail(std::string(kInvalidEncoding));
  const auto global_signature = decode_record<std::array<std::uint8_t, crypto_sign_BYTES>>(lines[3]);
  if (!global_signature) return fail(std::string(kInvalidEncoding));
  return Signature{.record = *record,
                   .trusted_comment = std::string(lines[2].substr(kTrustedCommentPrefix.size())),
                   .global_signature = *global_signature};
}

std::string_view strip_leading_v(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  return text;
}

bool same_version(std::string_view signed_version, std::string_view announced) {
  const auto a = semver::parse(strip_leading_v(signed_version));
  const auto b = semver::parse(strip_leading_v(announced));
  if (a && b) return *a == *b;  // build metadata included
  return signed_version == announced;
}

}  // namespace

Result<void> verify_update_signature(const UpdateSignatureInput& input,
                                     std::span<const std::uint8_t> bytes) {
  if (sodium_init() < 0) return fail("the cryptography library could not be initialised");

  // Both texts, parsed as wire records.
  const PublicKeyRecord key = TRY(parse_public_key(input.public_key_text));
  const Signature signature = TRY(parse_signature(input.signature_text));

  // The key ids, before any cryptography.
  if (signature.record.key_id != key.key_id) {
    return fail("The signature was created with a different key than the one provided");
  }

  // The file signature, over the bytes or over their BLAKE2b-512 digest computed
  // in one pass over the buffer.
  int verified = -1;
  if (signature.prehashed()) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
    crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature.record.signature.data(), digest.data(),
                                           digest.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature.record.signature.data(), bytes.data(),
                                           bytes.size(), key.key.data());
  }
  if (verified != 0) return fail(std::string(kVerificationFailed));

  // The global signature covers the file signature and the trusted comment; until
  // it verifies, nothing in the comment is believed.
  std::vector<std::uint8_t> signed_comment(signature.record.signature.begin(),
                                           signature.record.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail(std::string(kVerificationFailed));
  }

  // The first TAB-separated field "version:..." names the version signed for.
  std::string_view comment = signature.trusted_comment;
  std::optional<std::string_view> signed_version;
  for (;;) {
    const std::size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with("version:")) {
      signed_version = field.substr(std::strlen("version:"));
      break;
    }
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  if (!signed_version) {
    if (input.require_signed_version == RequireSignedVersion::yes) {
      return fail("The signature names no version, but this update requires a signed version");
    }
    return {};
  }
  if (!same_version(*signed_version, input.announced_version)) {
    return fail("The update was signed for version " + std::string(*signed_version) +
                " but the update endpoint announced version " +
                std::string(input.announced_version) +
                ". The endpoint response may have been tampered with to force installing a "
                "different release.");
  }
  return {};
}

}  // namespace velmora
