#pragma once
// A release feed served over HTTPS on 127.0.0.1 (test CA trusted only inside the test
// process), with installers signed by the real minisign tool at test time.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/tls_fixture.hpp"

namespace velmora::testing {

struct SigningKey {
  std::filesystem::path secret;
  std::string public_key_text;  // base64 of the public-key file, as the program takes it
};

class FeedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override { ASSERT_EQ(s_sandbox_error, ""); }

  static SigningKey make_key(const std::string& name);
  // Signs `file` (prehashed) and returns the signature text the manifest carries.
  static std::string sign(const std::filesystem::path& file, const SigningKey& key);
  // Writes `text` to <root>/<relative> (directories made), returns the path.
  static std::filesystem::path put(const std::string& relative, const std::string& text);

  static inline std::filesystem::path s_root;  // served by both servers
  static inline TestPki s_pki;
  static inline std::string s_sandbox_error;
  static inline std::unique_ptr<TestServer> s_https;
  static inline std::unique_ptr<TestServer> s_plain;
  static inline SigningKey s_key;
};

}  // namespace velmora::testing
