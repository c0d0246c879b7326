/*
 * Builds the suite's feed once. It creates a temporary directory holding a test PKI, and a www
 * root served by both an HTTPS server and a plain HTTP server. It also makes the publisher's
 * signing key. The helpers make more keys, sign files with the minisign command and write files
 * under the root. All of them depend on s_pki and s_root, so SetUpTestSuite must run first.
 */
#include "update_check/feed_fixture.hpp"

#include <fstream>

#include "core/base64.hpp"

namespace fs = std::filesystem;

namespace velmora::testing {

void FeedTest::SetUpTestSuite() {
  fs::path dir = make_temp_dir("velmora-feed");
  s_pki = make_test_pki(dir);
  // The trust error is stored rather than asserted here, because each test's SetUp asserts that it
  // is empty.
  s_sandbox_error = trust_test_ca(s_pki.ca_cert);
  s_root = dir / "www";
  fs::create_directories(s_root);
  s_https = std::make_unique<TestServer>(s_root, s_pki.server_cert, s_pki.server_key);
  s_plain = std::make_unique<TestServer>(s_root);
  s_key = make_key("publisher");
}

void FeedTest::TearDownTestSuite() {
  s_https.reset();
  s_plain.reset();
  fs::remove_all(s_pki.dir);
}

SigningKey FeedTest::make_key(const std::string& name) {
  fs::path pub = s_pki.dir / (name + ".pub");
  fs::path sec = s_pki.dir / (name + ".sec");
  run_command("minisign -G -W -f -p '" + pub.string() + "' -s '" + sec.string() + "' 2>&1");
  // The public key the program receives is the base64 of the whole .pub file.
  return SigningKey{.secret = sec, .public_key_text = base64::encode(read_file(pub))};
}

std::string FeedTest::sign(const fs::path& file, const SigningKey& key) {
  // The signature is written beside the file with a .minisig suffix. The base64 of that file is
  // the text a manifest carries.
  fs::path signature = file.string() + ".minisig";
  run_command("minisign -S -s '" + key.secret.string() + "' -m '" + file.string() + "' -x '" +
              signature.string() + "' 2>&1");
  return base64::encode(read_file(signature));
}

fs::path FeedTest::put(const std::string& relative, const std::string& text) {
  fs::path path = s_root / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

}  // namespace velmora::testing
