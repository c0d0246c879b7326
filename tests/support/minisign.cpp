/*
 * Makes minisign public-key and signature files in the test's own process with libsodium. The
 * constructor creates an Ed25519 key pair and a random key id. public_key_file serialises the id
 * and public key. sign signs the bytes, or their BLAKE2b digest in prehashed mode, then signs that
 * signature together with the trusted comment.
 */
#include "support/minisign.hpp"

#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/base64.hpp"

namespace velmora::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the characters without a terminator: "Ed" adds exactly 2 bytes.
void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

template <std::size_t N>
void append(Bytes& out, const std::array<std::uint8_t, N>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A detached signature of crypto_sign_BYTES bytes. The length output is not needed, so it is
// passed as nullptr.
std::array<std::uint8_t, crypto_sign_BYTES> ed25519(const Bytes& message, const std::array<std::uint8_t, 64>& secret_key) {
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key.data());
  return signature;
}

}  // namespace

MinisignKey::MinisignKey() {
  static_assert(sizeof(m_public_key) == crypto_sign_PUBLICKEYBYTES && sizeof(m_secret_key) == crypto_sign_SECRETKEYBYTES);
  // sodium_init must come before any other libsodium call. Only a negative result is an error; a
  // repeated call returns 1 and is accepted.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  crypto_sign_keypair(m_public_key.data(), m_secret_key.data());
  randombytes_buf(m_key_id.data(), m_key_id.size());
}

std::string MinisignKey::public_key_file() const {
  // The key id in the comment is the little-endian number, written in hex digits.
  char id[17];
  std::uint64_t number = 0;
  // Reads from the last byte to the first, so byte 0 ends up lowest. Bytes 01 00 00 00 00 00 00 00
  // become 0000000000000001.
  for (std::size_t i = m_key_id.size(); i-- > 0;) number = (number << 8) | m_key_id[i];
  std::snprintf(id, sizeof id, "%016llX", static_cast<unsigned long long>(number));
  Bytes record;
  append(record, "Ed");
  append(record, m_key_id);
  append(record, m_public_key);
  return "untrusted comment: minisign public key " + std::string(id) + "\n" + base64::encode(record) + "\n";
}

std::string MinisignKey::public_key_text() const { return base64::encode(public_key_file()); }

std::string MinisignKey::sign(std::string_view bytes, SignMode mode, std::string_view trusted_comment) const {
  Bytes message(bytes.begin(), bytes.end());
  if (mode == SignMode::prehashed) {
    // An unkeyed digest of crypto_generichash_BYTES_MAX bytes.
    Bytes digest(crypto_generichash_BYTES_MAX);
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    message = std::move(digest);
  }
  const auto signature = ed25519(message, m_secret_key);
  Bytes record;
  // The tag tells a verifier whether the signature covers the digest or the raw bytes, so it must
  // match `mode`.
  append(record, mode == SignMode::prehashed ? "ED" : "Ed");
  append(record, m_key_id);
  append(record, signature);

  // The global signature covers the signature and the trusted comment, so neither can be
  // swapped on its own.
  Bytes global_message;
  append(global_message, signature);
  append(global_message, trusted_comment);
  const auto global_signature = ed25519(global_message, m_secret_key);
  return "untrusted comment: signature from minisign secret key\n" + base64::encode(record) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64::encode(global_signature) + "\n";
}

// Reads the whole file as binary, so bytes are not translated.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace velmora::testing
