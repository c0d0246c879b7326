#include "core/update_signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/semver.hpp"

namespace velmora {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

using KeyId = std::array<std::uint8_t, 8>;

// The key line of a public-key file: "Ed" | key id | Ed25519 public key.
struct PublicKey {
  KeyId key_id;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key;
};

// The signature line: "Ed" (over the bytes) or "ED" (over their BLAKE2b-512 digest) |
// key id | Ed25519 signature; plus the trusted comment and its global signature.
struct Signature {
  bool prehashed = false;
  KeyId key_id;
  std::array<std::uint8_t, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature;
};

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;  // truncated sequence
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// Base64 of UTF-8 text, as both the key and the signature travel.
std::optional<std::string> decode_text(std::string_view encoded) {
  auto bytes = base64::decode(encoded);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  if (!is_utf8(text)) return std::nullopt;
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

template <std::size_t N>
bool decode_exact(std::string_view line, std::array<std::uint8_t, N>& out) {
  const auto bytes = base64::decode(line);
  if (!bytes || bytes->size() != N) return false;
  std::ranges::copy(*bytes, out.begin());
  return true;
}

Result<PublicKey> parse_public_key(std::string_view public_key_text) {
  const auto text = decode_text(public_key_text);
  if (!text) return fail("the update public key is not base64-encoded UTF-8 text");
  const auto lines = split_lines(*text);
  if (lines.size() != 2) return fail(std::string(kInvalidEncoding));

  std::array<std::uint8_t, 2 + 8 + crypto_sign_PUBLICKEYBYTES> record;
  if (!decode_exact(lines[1], record)) return fail(std::string(kInvalidEncoding));
  if (record[0] != 'E' || (record[1] != 'd' && record[1] != 'D')) {
    return fail("Unexpected signature algorithm");
  }
  PublicKey key;
  std::copy_n(record.begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(record.begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Result<Signature> parse_signature(std::string_view signature_text) {
  const auto text = decode_text(signature_text);
  if (!text) return fail("the update signature is not base64-encoded UTF-8 text");
  const auto lines = split_lines(*text);
  if (lines.size() != 4) return fail(std::string(kInvalidEncoding));

  // Line 1 is the untrusted comment: nothing in it is used.
  std::array<std::uint8_t, 2 + 8 + crypto_sign_BYTES> record;
  if (!decode_exact(lines[1], record)) return fail(std::string(kInvalidEncoding));
  if (record[0] != 'E' || (record[1] != 'd' && record[1] != 'D')) {
    return fail("This signature algorithm is not supported by this implementation");
  }
  Signature signature;
  signature.prehashed = record[1] == 'D';
  std::copy_n(record.begin() + 2, signature.key_id.size(), signature.key_id.begin());
  std::copy_n(record.begin() + 10, signature.signature.size(), signature.signature.begin());

  if (!lines[2].starts_with(kTrustedCommentPrefix)) return fail(std::string(kInvalidEncoding));
  signature.trusted_comment = lines[2].substr(kTrustedCommentPrefix.size());
  if (!decode_exact(lines[3], signature.global_signature)) {
    return fail(std::string(kInvalidEncoding));
  }
  return signature;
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

  // Steps 1 and 2: both texts, parsed as wire records.
  auto key = parse_public_key(input.public_key_text);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_signature(input.signature_text);
  if (!signature) return std::unexpected(signature.error());

  // Step 3: the key ids, before any cryptography.
  if (signature->key_id != key->key_id) {
    return fail("The signature was created with a different key than the one provided");
  }

  // Step 4: the file signature, over the bytes or over their BLAKE2b-512 digest computed
  // in one pass over the buffer.
  int verified = -1;
  if (signature->prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
    crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature->signature.data(), digest.data(),
                                           digest.size(), key->key.data());
  } else {
    verified = crypto_sign_verify_detached(signature->signature.data(), bytes.data(),
                                           bytes.size(), key->key.data());
  }
  if (verified != 0) return fail(std::string(kVerificationFailed));

  // Step 5: the global signature covers the file signature and the trusted comment; until
  // it verifies, nothing in the comment is believed.
  std::vector<std::uint8_t> signed_comment(signature->signature.begin(),
                                           signature->signature.end());
  signed_comment.insert(signed_comment.end(), signature->trusted_comment.begin(),
                        signature->trusted_comment.end());
  if (crypto_sign_verify_detached(signature->global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key->key.data()) != 0) {
    return fail(std::string(kVerificationFailed));
  }

  // Step 6: the first TAB-separated field "version:..." names the version signed for.
  std::string_view comment = signature->trusted_comment;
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
    if (input.require_signed_version == RequireSignedVersion::Yes) {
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
