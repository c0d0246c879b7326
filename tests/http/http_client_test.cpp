/*
 * Exercises http_get against a local HTTPS TestServer and checks the helpers parse_content_length
 * and standard_reason_phrase. The server's certificate comes from a test CA that SetUpTestSuite
 * makes the system store trust. The suite builds one temporary directory, PKI, payload file and
 * server, and every test shares them; each test's SetUp stops at once if trusting the CA failed.
 * HTTP status codes must come back as responses, while transport, TLS, scheme and redirect-limit
 * failures come back as errors. Only the caller's headers plus Host may be sent, and concurrent
 * first calls must each get the whole body.
 */
#include "net/http_client.hpp"

#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "http/tls_fixture.hpp"

namespace velmora::net {
namespace {

namespace fs = std::filesystem;
using testing::TestServer;

class HttpClientTest : public ::testing::Test {
 protected:
  // Order matters: the PKI must exist before its CA is trusted and before the server starts with
  // its certificate, and the payload file must be written before any test fetches it. The trust
  // error is stored rather than asserted, so that SetUp can fail each test with it.
  static void SetUpTestSuite() {
    s_dir = testing::make_temp_dir("velmora-http");
    s_pki = testing::make_test_pki(s_dir);
    s_sandbox_error = testing::trust_test_ca(s_pki.ca_cert);
    std::ofstream(s_dir / "file.bin", std::ios::binary) << s_payload;
    s_server = std::make_unique<TestServer>(s_dir, s_pki.server_cert, s_pki.server_key);
  }
  static void TearDownTestSuite() {
    // The server is released before the directory it serves from is deleted.
    s_server.reset();
    fs::remove_all(s_dir);
  }
  void SetUp() override { ASSERT_EQ(s_sandbox_error, ""); }

  static inline fs::path s_dir;
  static inline testing::TestPki s_pki;
  static inline std::string s_sandbox_error;
  static inline std::unique_ptr<TestServer> s_server;
  // Built once during static initialisation. Each byte follows from its index; for example byte 1
  // is 7919 % 251 = 138. A body that is cut short, reordered or padded therefore does not compare
  // equal.
  static inline const std::string s_payload = [] {
    std::string bytes(300'000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
    return bytes;
  }();
};

// Turns the body bytes into characters so gtest can compare and print them against the std::string
// payload.
std::string text(const std::vector<std::uint8_t>& body) { return std::string(body.begin(), body.end()); }

TEST_F(HttpClientTest, ReadsStatusHeadersAndTheWholeBody) {
  auto response = http_get({.url = s_server->url("/file.bin"), .headers = {}});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->reason, "OK");
  EXPECT_EQ(response->content_length, s_payload.size());
  // Header lookup ignores case: this spelling and the one below find the same header.
  ASSERT_NE(response->header("content-LENGTH"), nullptr);
  EXPECT_EQ(*response->header("Content-Length"), std::to_string(s_payload.size()));
  EXPECT_EQ(text(response->body), s_payload);
}

TEST_F(HttpClientTest, StatusCodesAreResponsesNotErrors) {
  struct Row {
    const char* path;
    int status;
    const char* reason;
    const char* body;
  };
  // The server sends a body with its 204 too; a 204 has none, so none is read.
  for (const Row& row : {Row{"/status/204", 204, "No Content", ""},
                         Row{"/status/404", 404, "Not Found", nullptr},
                         Row{"/missing.json", 404, "Not Found", "not found"},
                         Row{"/status/503", 503, "Service Unavailable", nullptr}}) {
    SCOPED_TRACE(row.path);
    auto response = http_get({.url = s_server->url(row.path), .headers = {}});
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, row.status);
    EXPECT_EQ(response->reason, row.reason);
    // A null body in the table means the server's body for that status is not checked.
    if (row.body) {
      EXPECT_EQ(text(response->body), row.body);
    }
  }
}

TEST_F(HttpClientTest, FollowsRedirectsUpToTheLimit) {
  // /redirect/<n>/ answers with n + 1 redirects in a row.
  auto followed = http_get({.url = s_server->url("/redirect/9/file.bin"), .headers = {}});
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  // effective_url is the URL after the last redirect, not the one that was asked for.
  EXPECT_EQ(followed->effective_url, s_server->url("/file.bin"));
  EXPECT_EQ(followed->body.size(), s_payload.size());
  // The headers are the final response's, not the redirects'.
  EXPECT_EQ(followed->header("Location"), nullptr);

  // /redirect/10/ means 11 hops, one more than the 10 that /redirect/9/ shows are followed, so the
  // call fails and its message names the redirect.
  auto too_many = http_get({.url = s_server->url("/redirect/10/file.bin"), .headers = {}});
  ASSERT_FALSE(too_many);
  EXPECT_NE(too_many.error().message.find("redirect"), std::string::npos) << too_many.error().message;
}

TEST_F(HttpClientTest, SendsExactlyTheGivenHeaders) {
  auto response = http_get({.url = s_server->url("/redirect/1/file.bin"),
                            .headers = {{"Accept", "application/json"}, {"User-Agent", "probe/1.0"}}});
  ASSERT_TRUE(response) << response.error().message;
  auto host = "127.0.0.1:" + std::to_string(s_server->port());
  using nlohmann::json;
  json expected = json::array({json::array({"Host", host}), json::array({"Accept", "application/json"}),
                               json::array({"User-Agent", "probe/1.0"})});
  auto requests = s_server->requests();
  // At least the first request and the one sent after the redirect must have been recorded.
  ASSERT_GE(requests.size(), 2u);
  // The redirected request carries the same headers as the first.
  for (size_t i = requests.size() - 2; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i]["headers"], expected) << requests[i].dump();
  }

  // Without headers of the caller's, nothing but Host goes out: no default Accept or User-Agent.
  ASSERT_TRUE(http_get({.url = s_server->url("/file.bin"), .headers = {}}));
  EXPECT_EQ(s_server->requests().back()["headers"], json::array({json::array({"Host", host})}));
}

TEST_F(HttpClientTest, RefusesCertificatesTheSystemStoreDoesNotVouchFor) {
  TestServer untrusted(s_dir, s_pki.untrusted_cert, s_pki.other_key);
  TestServer wrong_host(s_dir, s_pki.wrong_host_cert, s_pki.other_key);
  for (const TestServer* server : {&untrusted, &wrong_host}) {
    SCOPED_TRACE(server == &untrusted ? "untrusted CA" : "wrong host name");
    auto response = http_get({.url = server->url("/file.bin"), .headers = {}});
    // The status is streamed only when the assertion fails, that is when a response came back that
    // should not have.
    ASSERT_FALSE(response) << "status " << response->status;
    // The TLS handshake is refused before any HTTP request reaches the server, so its log stays
    // empty.
    EXPECT_TRUE(server->requests().empty());
  }
}

TEST_F(HttpClientTest, TransportFailuresAreErrors) {
  // A port nobody listens on (the server's, once it is gone) and a scheme the client refuses.
  int port;
  {
    // Leaving the scope ends this server and frees its port, so the first URL below reaches
    // nothing that listens.
    TestServer gone(s_dir, s_pki.server_cert, s_pki.server_key);
    port = gone.port();
  }
  for (std::string url : {"https://127.0.0.1:" + std::to_string(port) + "/", std::string("ftp://127.0.0.1/x")}) {
    SCOPED_TRACE(url);
    auto response = http_get({.url = url, .headers = {}});
    ASSERT_FALSE(response);
    // Each error message must name the URL that failed.
    EXPECT_NE(response.error().message.find(url), std::string::npos) << response.error().message;
  }
}

TEST_F(HttpClientTest, ServesSeveralWorkerThreadsAtOnce) {
  // The first calls race to initialise the library; each must still get its own whole body.
  std::vector<std::thread> workers;
  std::vector<std::string> bodies(4);
  for (auto& body : bodies) {
    workers.emplace_back([&body] {
      auto response = http_get({.url = s_server->url("/file.bin"), .headers = {}});
      // On failure the error message is stored in place of the body, so the check below prints it.
      body = response ? text(response->body) : response.error().message;
    });
  }
  for (auto& worker : workers) worker.join();
  // Comparing to a bool keeps a failing run from printing both 300,000-byte strings; only the
  // first 200 characters are shown.
  for (const auto& body : bodies) EXPECT_TRUE(body == s_payload) << body.substr(0, 200);
}

TEST(HttpHelpers, ContentLengthAndReasonPhrases) {
  EXPECT_EQ(parse_content_length("0"), 0u);
  EXPECT_EQ(parse_content_length("209715200"), 209715200u);
  // The largest 64-bit value is accepted, and one more is rejected as overflow; signs, a trailing
  // space, decimals, hex and the empty string are all rejected.
  EXPECT_EQ(parse_content_length("18446744073709551615"), 18446744073709551615u);
  for (const char* bad : {"", "-1", "+5", "1.0", "12 ", "0x10", "18446744073709551616"}) {
    EXPECT_EQ(parse_content_length(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(standard_reason_phrase(404), "Not Found");
  EXPECT_EQ(standard_reason_phrase(418), "I'm a teapot");
  // A code without a standard phrase gives nullopt.
  EXPECT_EQ(standard_reason_phrase(299), std::nullopt);
}

}  // namespace
}  // namespace velmora::net
