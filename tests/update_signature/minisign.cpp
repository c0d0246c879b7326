/*
 * Drives the minisign command-line tool through std::system to make key pairs and signatures in
 * the directory m_dir, then reads back the files the tool wrote as text. Every path and comment
 * goes through shell_quote before it reaches the shell, and the tool's output is discarded, so
 * success is judged only by the exit status.
 */
#include "update_signature/minisign.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/base64.hpp"

namespace velmora::testing {

// Reads the whole file byte for byte; a file that cannot be opened gives an empty string.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Wraps s in single quotes and turns each quote inside it into '\'' so the shell takes it
// literally; it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool Minisign::generate(const std::string& name) const {
  const std::string base = (m_dir / name).string();
  const std::string cmd = "minisign -G -W -p " + shell_quote(base + ".pub") + " -s " +
                          shell_quote(base + ".key") + " >/dev/null";
  return std::system(cmd.c_str()) == 0;
}

std::string Minisign::public_key_file(const std::string& name) const {
  return read_text(m_dir / (name + ".pub"));
}

std::string Minisign::public_key_text(const std::string& name) const {
  return base64::encode(public_key_file(name));
}

std::string Minisign::sign(const std::filesystem::path& file, SignMode mode,
                           const std::string& trusted_comment, const std::string& key) const {
  const std::filesystem::path sig = m_dir / "out.minisig";
  // Every call writes the same out.minisig, so each signature replaces the previous one; empty
  // standard input keeps minisign from waiting on a password prompt.
  const std::string cmd = "minisign -S" + std::string(mode == SignMode::legacy ? " -l" : "") +
                          " -s " + shell_quote((m_dir / (key + ".key")).string()) + " -m " +
                          shell_quote(file.string()) + " -x " + shell_quote(sig.string()) +
                          " -t " + shell_quote(trusted_comment) + " </dev/null >/dev/null";
  // A failed run returns empty text rather than whatever an earlier call left in out.minisig.
  if (std::system(cmd.c_str()) != 0) return {};
  return read_text(sig);
}

}  // namespace velmora::testing
