#pragma once
// minisign keys and signatures made in the test's own process (libsodium's Ed25519 and
// BLAKE2b-512), in the files the minisign tool writes: a public-key file
//   untrusted comment: minisign public key <KEY ID>
//   base64("Ed" | key id | public key)
// and a signature file
//   untrusted comment: signature from minisign secret key
//   base64("ED" or "Ed" | key id | signature of the BLAKE2b-512 digest, or of the bytes)
//   trusted comment: <comment>
//   base64(signature of the line's signature and the comment)
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::testing {

enum class SignMode { prehashed, legacy };  // "ED" (minisign's default) or "Ed" (-l)

// A fresh key pair with a random key id.
class MinisignKey {
 public:
  MinisignKey();

  // The public-key file.
  std::string public_key_file() const;
  // The public key as the build setting holds it: base64 of the whole file.
  std::string public_key_text() const;
  // The signature file for `bytes`, with `trusted_comment`.
  std::string sign(std::string_view bytes, SignMode mode, std::string_view trusted_comment) const;

 private:
  std::array<std::uint8_t, 8> m_key_id{};
  std::array<std::uint8_t, 32> m_public_key{};
  std::array<std::uint8_t, 64> m_secret_key{};
};

std::string read_text(const std::filesystem::path& path);

}  // namespace velmora::testing
