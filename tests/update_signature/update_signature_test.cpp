// Update signatures in minisign's two modes: prehashed ("ED", the tool's default) and legacy
// ("Ed", -l). Keys and signatures are made afresh in the test's process for each run; one
// round trip goes through the minisign tool itself.
#include "core/update_signature.hpp"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/base64.hpp"
#include "support/minisign.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using Mode = testing::SignMode;
using testing::MinisignKey;

// Shares two key pairs, a and b, and one installer payload across the whole suite. SetUpTestSuite
// fills them once before any test, and every helper looks keys up by name, so an unknown name
// throws from map::at.
class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = {{"a", MinisignKey()}, {"b", MinisignKey()}};
    installer_ = "MZ\x90\x00 a small installer\n";
    // The long padding gives the byte-flipping test a start, middle and end that lie far apart.
    installer_.append(70000, '\x5a');
  }

  static const MinisignKey& key(const char* name) { return keys_.at(name); }
  static std::string public_key(const char* name) { return key(name).public_key_text(); }

  // The text of a minisign signature file for the installer.
  static std::string sign_file(Mode mode, const std::string& trusted_comment, const char* by = "a") {
    // Returns the text of a signature file as the key object writes it; verify base64-encodes it
    // before checking.
    return key(by).sign(installer_, mode, trusted_comment);
  }

  // Encodes the signature file as base64, the form public_key_text already has, and checks bytes
  // against the named key. The defaults are the untouched installer, key a and no required signed
  // version.
  static Result<void> verify(const std::string& sig_file_text, std::string_view announced,
                             std::string_view bytes = installer_, const char* key = "a",
                             RequireSignedVersion require = RequireSignedVersion::no) {
    const std::string signature = base64::encode(sig_file_text);
    const std::string pub = public_key(key);
    return verify_update_signature(
        {.announced_version = announced, .signature_text = signature, .public_key_text = pub,
         .require_signed_version = require},
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }

  static inline std::map<std::string, MinisignKey> keys_;
  static inline std::string installer_;
};

// Folds a result into one comparable string so that a failing EXPECT_EQ prints the error message.
std::string error_of(const Result<void>& r) { return r ? "(accepted)" : r.error().message; }

// The exit status of `argv` run without a shell; -1 when it could not start.
int run_program(std::vector<std::string> argv) {
  // argv is taken by value so that arg.data() yields writable char pointers for posix_spawnp; the
  // list ends with nullptr as exec requires.
  std::vector<char*> pointers;
  for (auto& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for the first argument, and the child inherits this process's
  // environment.
  if (::posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return -1;
  int status = 0;
  // A child ended by a signal, or a failed wait, counts as -1, the same as a failure to start.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The files the helper writes are minisign's own: the tool accepts them, and refuses them
// for a changed file.
TEST_F(MinisignTest, TheMinisignToolVerifiesWhatTheHelperSigns) {
  // Writes the installer and key a's public key into a temporary directory and has the real tool
  // verify each mode's signature.
  const testing::TempDir dir;
  const fs::path file = dir / "installer.exe";
  const fs::path pub = dir / "a.pub";
  std::ofstream(file, std::ios::binary) << installer_;
  std::ofstream(pub, std::ios::binary) << key("a").public_key_file();
  for (Mode mode : {Mode::prehashed, Mode::legacy}) {
    SCOPED_TRACE(mode == Mode::legacy ? "legacy" : "prehashed");
    const fs::path sig = dir / "installer.exe.minisig";
    std::ofstream(sig, std::ios::binary) << sign_file(mode, "timestamp:1\tversion:2.0.3");
    const std::vector<std::string> verify{"minisign", "-V", "-q", "-p", pub.string(), "-m", file.string(),
                                          "-x", sig.string()};
    ASSERT_EQ(run_program(verify), 0) << "minisign (installed by scripts/install-deps) refused the signature";
    // Appending one byte must make the tool refuse; the file is rewritten afterwards so the next
    // mode starts from the original bytes.
    std::ofstream(file, std::ios::binary | std::ios::app) << "x";
    EXPECT_NE(run_program(verify), 0);
    std::ofstream(file, std::ios::binary) << installer_;
  }
}

// The one message expected for every cryptographic failure, whatever was changed.
constexpr std::string_view kFailed = "The signature verification failed";

TEST_F(MinisignTest, AcceptsGenuineSignaturesInBothModes) {
  struct Row {
    const char* name;
    std::string comment;
    std::string announced;
  };
  // Each comment is signed afresh in both modes. The rows check that a leading v is stripped on
  // either side, that text outside SemVer is compared as raw bytes, that only the first version:
  // field counts, that the prefix must begin a tab-separated field, and that a comment without a
  // version field accepts any announced version.
  const Row rows[] = {
      {"version field matches", "timestamp:1\tversion:2.0.3\tfile:installer.exe", "2.0.3"},
      {"announced with leading v", "timestamp:1\tversion:2.0.3", "v2.0.3"},
      {"signed with leading v's", "version:vv2.0.3", "2.0.3"},
      {"no version field", "timestamp:1\tfile:installer.exe", "9.9.9"},
      {"not SemVer, equal bytes", "version:nightly-7", "nightly-7"},
      {"first version field decides", "version:2.0.3\tversion:2.0.4", "2.0.3"},
      {"prefix only at a field start", "xversion:2.0.4\tversion:2.0.3", "2.0.3"},
      {"empty trusted comment", "", "2.0.3"},
  };
  for (Mode mode : {Mode::prehashed, Mode::legacy}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (mode == Mode::legacy ? " (legacy)" : " (prehashed)"));
      EXPECT_EQ(error_of(verify(sign_file(mode, row.comment), row.announced)), "(accepted)");
    }
  }
}

TEST_F(MinisignTest, RefusesAVersionOtherThanTheAnnouncedOne) {
  struct Row {
    const char* name;
    std::string signed_version;
    std::string announced;
  };
  // A mismatch names both versions. Build metadata and pre-release tags count, and a value not in
  // SemVer form keeps its v, so vnightly differs from nightly.
  const Row rows[] = {
      {"newer announced", "2.0.3", "2.0.4"},
      {"build metadata differs", "2.0.3+7", "2.0.3"},
      {"pre-release differs", "2.0.3-rc.1", "2.0.3"},
      {"not SemVer: bytes compared without stripping", "vnightly", "nightly"},
      {"one side not SemVer", "2.0.3", "2.0.3.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = verify(sign_file(Mode::prehashed, "timestamp:1\tversion:" + row.signed_version),
                               row.announced);
    EXPECT_EQ(error_of(result),
              "The update was signed for version " + row.signed_version +
                  " but the update endpoint announced version " + row.announced +
                  ". The endpoint response may have been tampered with to force installing a "
                  "different release.");
  }
}

TEST_F(MinisignTest, ANamelessSignatureFailsOnlyWhenAVersionIsRequired) {
  // The signed comment has no version field: it is accepted by default, refused under
  // RequireSignedVersion::yes, and accepted again once the comment names the version.
  const std::string sig = sign_file(Mode::prehashed, "timestamp:1");
  EXPECT_TRUE(verify(sig, "2.0.3").has_value());
  EXPECT_FALSE(verify(sig, "2.0.3", installer_, "a", RequireSignedVersion::yes).has_value());
  EXPECT_TRUE(verify(sign_file(Mode::prehashed, "version:2.0.3"), "2.0.3", installer_, "a",
                     RequireSignedVersion::yes).has_value());
}

TEST_F(MinisignTest, OtherKeyIsRefusedBeforeAnyCryptography) {
  const std::string by_b = sign_file(Mode::prehashed, "version:2.0.3", "b");
  EXPECT_EQ(error_of(verify(by_b, "2.0.3")),
            "The signature was created with a different key than the one provided");
  // Tampered bytes still give the key-id error: the ids are compared first.
  EXPECT_EQ(error_of(verify(by_b, "2.0.3", "tampered")),
            "The signature was created with a different key than the one provided");

  // Key b's public key carrying key a's id passes the id check and then fails the
  // cryptography.
  auto a = base64::decode(key("a").public_key_file().substr(key("a").public_key_file().find('\n') + 1, 56));
  auto b = base64::decode(key("b").public_key_file().substr(key("b").public_key_file().find('\n') + 1, 56));
  ASSERT_TRUE(a && b);
  // Copies key a's 8-byte id over key b's and keeps b's key bytes, so the id check passes and only
  // the signature check can fail.
  std::copy_n(a->begin() + 2, 8, b->begin() + 2);
  const std::string forged_pub = "untrusted comment: forged\n" + base64::encode(*b) + "\n";
  // The signature is made by key a, so its id matches the forged key.
  const std::string sig = base64::encode(sign_file(Mode::prehashed, "version:2.0.3"));
  const std::string pub = base64::encode(forged_pub);
  const auto result = verify_update_signature(
      {.announced_version = "2.0.3", .signature_text = sig, .public_key_text = pub},
      std::span(reinterpret_cast<const std::uint8_t*>(installer_.data()), installer_.size()));
  EXPECT_EQ(error_of(result), kFailed);
}

// The lines of a signature file: untrusted comment, signature, trusted comment, global.
std::vector<std::string> lines_of(const std::string& text) {
  // getline drops each newline; a last line without one is still kept, and a CR before a newline
  // stays in the line.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
std::string join(const std::vector<std::string>& lines) {
  std::string text;
  // Every line, the last included, ends with a newline, so join(lines_of(t)) gives back t when t
  // ends with one.
  for (const auto& line : lines) text += line + "\n";
  return text;
}
// Flips one bit of byte `index` of the base64 record on `line`.
std::string flip_record_byte(const std::string& sig, int line, std::size_t index) {
  auto lines = lines_of(sig);
  auto bytes = base64::decode(lines[line]);
  (*bytes)[index] ^= 0x01;
  lines[line] = base64::encode(*bytes);
  return join(lines);
}

// Starting from a signature that verifies, every change below must give kFailed.
TEST_F(MinisignTest, OneChangedByteAnywhereFailsVerification) {
  for (Mode mode : {Mode::prehashed, Mode::legacy}) {
    SCOPED_TRACE(mode == Mode::legacy ? "legacy" : "prehashed");
    const std::string sig = sign_file(mode, "timestamp:1\tversion:2.0.3");
    ASSERT_TRUE(verify(sig, "2.0.3").has_value());

    // Flips the lowest bit of the first, middle and last payload byte in turn, each on a fresh
    // copy.
    for (std::size_t at : {std::size_t{0}, installer_.size() / 2, installer_.size() - 1}) {
      std::string file = installer_;
      file[at] ^= 0x01;
      EXPECT_EQ(error_of(verify(sig, "2.0.3", file)), kFailed) << "file byte " << at;
    }
    EXPECT_EQ(error_of(verify(sig, "2.0.3", installer_ + "x")), kFailed) << "appended byte";
    EXPECT_EQ(error_of(verify(sig, "2.0.3", installer_.substr(1))), kFailed) << "dropped byte";

    // A trusted comment edited to name another version must not be believed.
    auto lines = lines_of(sig);
    // The trusted comment is edited without re-signing, so the global signature must fail even
    // though the announced version now matches.
    lines[2].replace(lines[2].find("2.0.3"), 5, "2.0.4");
    EXPECT_EQ(error_of(verify(join(lines), "2.0.4")), kFailed) << "trusted comment";

    // The signature record is 74 bytes: a 2-byte tag, an 8-byte key id and 64 signature bytes, so
    // index 10 is the first signature byte and 73 the last. The fourth line, at index 3, holds the
    // 64-byte global signature, and 0 and 63 are its ends.
    EXPECT_EQ(error_of(verify(flip_record_byte(sig, 1, 10), "2.0.3")), kFailed) << "signature";
    EXPECT_EQ(error_of(verify(flip_record_byte(sig, 1, 73), "2.0.3")), kFailed) << "signature end";
    EXPECT_EQ(error_of(verify(flip_record_byte(sig, 3, 0), "2.0.3")), kFailed) << "global signature";
    EXPECT_EQ(error_of(verify(flip_record_byte(sig, 3, 63), "2.0.3")), kFailed) << "global end";
  }
}

TEST_F(MinisignTest, SwitchingTheModeTagFailsVerification) {
  // A prehashed signature relabelled "Ed" (and the reverse) is checked over the wrong input.
  for (Mode mode : {Mode::prehashed, Mode::legacy}) {
    // The second tag byte is 'D' for prehashed and 'd' for legacy, so swapping it makes the
    // verifier hash the file, or skip hashing it, contrary to how it was signed.
    auto lines = lines_of(sign_file(mode, "version:2.0.3"));
    auto record = base64::decode(lines[1]);
    (*record)[1] = (*record)[1] == 'D' ? 'd' : 'D';
    lines[1] = base64::encode(*record);
    EXPECT_EQ(error_of(verify(join(lines), "2.0.3")), kFailed);
  }
}

TEST_F(MinisignTest, MalformedTextsAreRefusedWithTheirReason) {
  const std::string sig = sign_file(Mode::prehashed, "version:2.0.3");
  const auto lines = lines_of(sig);
  // The decoded signature record is the base from which the altered records below are made.
  const auto record = *base64::decode(lines[1]);
  const auto with_line = [&](int i, const std::string& value) {
    auto copy = lines;
    copy[i] = value;
    return join(copy);
  };
  const auto with_record = [&](std::vector<std::uint8_t> r) { return with_line(1, base64::encode(r)); };
  // retagged and lowercase change the first tag byte; short_record drops the last signature byte,
  // leaving 73 bytes.
  auto retagged = record;
  retagged[0] = 'X';
  auto lowercase = record;
  lowercase[0] = 'e';
  auto short_record = record;
  short_record.pop_back();

  struct Row {
    const char* name;
    std::string sig_file;
    std::string expected;
  };
  const std::string invalid = "Invalid encoding in minisign data";
  const std::string unsupported = "This signature algorithm is not supported by this implementation";
  // Structural faults give the generic encoding error: a wrong line count, a wrong record length,
  // bad base64, or a third line without the trusted comment prefix. A well-formed record whose
  // first tag byte is unknown gives the unsupported-algorithm error instead, and a lowercase 'e'
  // counts as unknown.
  const Row rows[] = {
      {"three lines", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n", invalid},
      {"five lines", sig + "extra\n", invalid},
      {"signature record one byte short", with_record(short_record), invalid},
      {"signature line not base64", with_line(1, lines[1] + "!"), invalid},
      {"global signature not 64 bytes", with_line(3, base64::encode(std::string(63, 'x'))), invalid},
      {"trusted comment prefix missing", with_line(2, "comment: version:2.0.3"), invalid},
      {"unknown algorithm tag", with_record(retagged), unsupported},
      {"tag letters are case-sensitive at first", with_record(lowercase), unsupported},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(error_of(verify(row.sig_file, "2.0.3")), row.expected);
  }

  // Texts that are not base64 of UTF-8 text are named in the error.
  const std::string pub = public_key("a");
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(installer_.data()), installer_.size());
  // Bytes 0xFF 0xFE are not valid UTF-8, and a newline inside the base64 keeps it from decoding.
  // Each bad text is tried first as the signature and then as the public key, and the message
  // names which one was bad.
  const std::string not_utf8 = base64::encode(std::string("\xff\xfe\n", 3));
  const std::string line_broken = base64::encode(sig).insert(40, "\n");
  for (const std::string& bad : {std::string("not base64!"), not_utf8, line_broken}) {
    SCOPED_TRACE(bad);
    auto result = verify_update_signature({.announced_version = "2.0.3", .signature_text = bad,
                                           .public_key_text = pub}, bytes);
    EXPECT_EQ(error_of(result), "the update signature is not base64-encoded UTF-8 text");
    result = verify_update_signature({.announced_version = "2.0.3",
                                      .signature_text = base64::encode(sig),
                                      .public_key_text = bad}, bytes);
    EXPECT_EQ(error_of(result), "the update public key is not base64-encoded UTF-8 text");
  }

  // Public key: wrong tag, wrong length, missing key line.
  const std::string pub_text = key("a").public_key_file();
  auto key_record = *base64::decode(lines_of(pub_text)[1]);
  // Changing the key's second tag byte gives its own message, unlike the signature tag errors; 41
  // bytes is one short of a 42-byte key record.
  key_record[1] = 'x';
  const std::string sig64 = base64::encode(sig);
  const struct {
    const char* name;
    std::string pub_file;
    std::string expected;
  } keys[] = {
      {"key tag", lines_of(pub_text)[0] + "\n" + base64::encode(key_record) + "\n",
       "Unexpected signature algorithm"},
      {"key too short", lines_of(pub_text)[0] + "\n" + base64::encode(std::string(41, 'E')) + "\n", invalid},
      {"comment line only", lines_of(pub_text)[0] + "\n", invalid},
      {"empty", "", invalid},
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.name);
    const std::string key64 = base64::encode(key.pub_file);
    // Every row signs nothing new; the same good signature meets each broken key, so the error
    // comes from the key alone.
    EXPECT_EQ(error_of(verify_update_signature(
                  {.announced_version = "2.0.3", .signature_text = sig64, .public_key_text = key64},
                  bytes)),
              key.expected);
  }
}

TEST_F(MinisignTest, AcceptsACapitalSecondLetterInTheKeyTagAndCrlfLines) {
  const std::string pub_text = key("a").public_key_file();
  auto key_record = *base64::decode(lines_of(pub_text)[1]);
  // A key tag with an uppercase second letter, a one-letter untrusted comment and CRLF line ends
  // in both texts must still verify a legacy-mode signature.
  key_record[1] = 'D';
  const std::string pub64 = base64::encode("c\r\n" + base64::encode(key_record) + "\r\n");
  std::string crlf;
  for (const auto& line : lines_of(sign_file(Mode::legacy, "version:2.0.3"))) crlf += line + "\r\n";
  const std::string sig64 = base64::encode(crlf);
  EXPECT_TRUE(verify_update_signature(
                  {.announced_version = "2.0.3", .signature_text = sig64, .public_key_text = pub64},
                  std::span(reinterpret_cast<const std::uint8_t*>(installer_.data()), installer_.size()))
                  .has_value());
}

}  // namespace
}  // namespace velmora
