#pragma once
// Keys and signatures made by the real minisign tool (Debian package minisign) in a
// directory of the caller's, for tests that need genuine update signatures.
#include <filesystem>
#include <string>

namespace velmora::testing {

enum class SignMode { prehashed, legacy };  // "ED" (minisign's default) or "Ed" (-l)

class Minisign {
 public:
  // Key pairs are written into `dir`; `dir` must exist.
  explicit Minisign(std::filesystem::path dir) : m_dir(std::move(dir)) {}

  // Makes the key pair `name` (without a password). False when minisign is missing.
  bool generate(const std::string& name) const;
  // The public-key file of `name`, as the build setting holds it: base64 of the whole file.
  std::string public_key_text(const std::string& name) const;
  // The public-key file itself.
  std::string public_key_file(const std::string& name) const;
  // The signature file minisign writes for `file`, with `trusted_comment`.
  std::string sign(const std::filesystem::path& file, SignMode mode,
                   const std::string& trusted_comment, const std::string& key = "a") const;

 private:
  std::filesystem::path m_dir;
};

std::string read_text(const std::filesystem::path& path);
std::string shell_quote(const std::string& s);

}  // namespace velmora::testing
