#include "net/http_client.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "support/tls_fixture.hpp"

#if defined(__SANITIZE_ADDRESS__)
// GIO's TLS runs handshakes on GLib's worker threads, which are still alive at exit with the
// dynamic TLS of the TLS module; this toolchain's leak checker then misreads that TLS and
// crashes now and then after every test has passed (and with TLS left unscanned, it takes
// GLib's per-thread caches for leaks). Address checking stays on.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace velmora::net {
namespace {

namespace fs = std::filesystem;
using testing::TestServer;

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = testing::make_temp_dir("velmora-http");
    s_pki = testing::make_test_pki(s_dir);
    s_sandbox_error = testing::trust_test_ca(s_pki.ca_cert);
    std::ofstream(s_dir / "file.bin", std::ios::binary) << s_payload;
    s_server = std::make_unique<TestServer>(s_dir, s_pki.server_cert, s_pki.server_key);
  }
  static void TearDownTestSuite() {
    s_server.reset();
    fs::remove_all(s_dir);
  }
  void SetUp() override { ASSERT_EQ(s_sandbox_error, ""); }

  static inline fs::path s_dir;
  static inline testing::TestPki s_pki;
  static inline std::string s_sandbox_error;
  static inline std::unique_ptr<TestServer> s_server;
  static inline const std::string s_payload = [] {
    std::string bytes(300'000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
    return bytes;
  }();
};

std::string text(const std::vector<std::uint8_t>& body) { return std::string(body.begin(), body.end()); }

void write_text(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool received(const TestServer& server, const std::string& path) {
  for (const auto& request : server.requests()) {
    if (request["path"] == path) return true;
  }
  return false;
}

// Sets an environment variable for one scope, restoring what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST_F(HttpClientTest, ReadsStatusHeadersAndTheWholeBody) {
  auto response = http_get({.url = s_server->url("/file.bin"), .headers = {}});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->reason, "OK");
  EXPECT_EQ(response->content_length, s_payload.size());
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
  EXPECT_EQ(followed->effective_url, s_server->url("/file.bin"));
  EXPECT_EQ(followed->body.size(), s_payload.size());
  // The headers are the final response's, not the redirects'.
  EXPECT_EQ(followed->header("Location"), nullptr);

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
  ASSERT_GE(requests.size(), 2u);
  // The redirected request carries the same headers as the first.
  for (size_t i = requests.size() - 2; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i]["headers"], expected) << requests[i].dump();
  }

  // Without headers of the caller's, nothing but Host goes out: no default Accept or User-Agent.
  ASSERT_TRUE(http_get({.url = s_server->url("/file.bin"), .headers = {}}));
  EXPECT_EQ(s_server->requests().back()["headers"], json::array({json::array({"Host", host})}));
}

TEST_F(HttpClientTest, RepeatedFieldsKeepTheirOrderAndFieldsThatAreNoFieldsAreRefused) {
  ASSERT_TRUE(http_get({.url = s_server->url("/file.bin"),
                        .headers = {{"X-Probe", "1"}, {"Accept", "*/*"}, {"X-Probe", "2"}, {"X-Empty", ""}}}));
  std::vector<std::pair<std::string, std::string>> probes;
  const auto sent_headers = s_server->requests().back()["headers"];
  SCOPED_TRACE(sent_headers.dump());
  for (const auto& header : sent_headers) {
    if (header[0] == "X-Probe" || header[0] == "X-Empty") probes.emplace_back(header[0], header[1]);
  }
  EXPECT_EQ(probes, (std::vector<std::pair<std::string, std::string>>{{"X-Probe", "1"}, {"X-Probe", "2"}, {"X-Empty", ""}}));

  // A line break would let a value smuggle in a field or a second request; nothing is sent.
  const auto sent = s_server->requests().size();
  for (const Header& bad : {Header{"X-Probe", "a\r\nInjected: 1"}, Header{"X-Probe", "a\nb"}, Header{"X Probe", "a"},
                            Header{"", "a"}, Header{"X-Probe:", "a"}}) {
    SCOPED_TRACE(bad.name + " / " + bad.value);
    EXPECT_FALSE(http_get({.url = s_server->url("/file.bin"), .headers = {bad}}));
  }
  EXPECT_EQ(s_server->requests().size(), sent);
}

TEST_F(HttpClientTest, TakesTheBodyAsSentAndKeepsNoCookies) {
  // A compressed body stays compressed, whatever the server labels it: what is signed is the
  // bytes the server holds. A cookie set on the way is not sent back.
  write_text(s_dir / "packed.txt", "the installer bytes\n");
  testing::run_command("gzip -n -c '" + (s_dir / "packed.txt").string() + "' > '" + (s_dir / "packed.gz").string() + "'");
  write_text(s_dir / "packed.gz.headers", "Content-Encoding: gzip\nSet-Cookie: second=2; Path=/\n");
  write_text(s_dir / "cookie.gz.redirect", s_server->url("/packed.gz"));
  write_text(s_dir / "cookie.gz.headers", "Set-Cookie: first=1; Path=/\n");

  auto response = http_get({.url = s_server->url("/cookie.gz"), .headers = {}});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(text(response->body), testing::read_file(s_dir / "packed.gz"));
  ASSERT_NE(response->header("Content-Encoding"), nullptr);
  EXPECT_EQ(*response->header("Content-Encoding"), "gzip");
  auto host = "127.0.0.1:" + std::to_string(s_server->port());
  EXPECT_EQ(s_server->requests().back()["headers"], nlohmann::json::array({nlohmann::json::array({"Host", host})}));
}

TEST_F(HttpClientTest, RedirectsLeadOnlyToHttpOrHttpsAndUnderHttpsOnlyNeverToHttp) {
  TestServer plain(s_dir);
  write_text(s_dir / "to-plain.bin.redirect", plain.url("/file.bin"));
  write_text(s_dir / "to-ftp.bin.redirect", "ftp://127.0.0.1/file.bin");
  write_text(s_dir / "to-file.bin.redirect", "file://" + (s_dir / "file.bin").string());

  auto followed = http_get({.url = s_server->url("/to-plain.bin"), .headers = {}});
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->effective_url, plain.url("/file.bin"));
  EXPECT_EQ(text(followed->body), s_payload);
  ASSERT_EQ(plain.requests().size(), 1u);

  auto refused = http_get({.url = s_server->url("/to-plain.bin"), .headers = {},
                           .redirects = RedirectSchemes::https_only});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("error sending request for url (" + s_server->url("/to-plain.bin") + "): "),
            std::string::npos) << refused.error().message;
  EXPECT_EQ(plain.requests().size(), 1u);

  for (const char* path : {"/to-ftp.bin", "/to-file.bin"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(http_get({.url = s_server->url(path), .headers = {}}));
  }
}

TEST_F(HttpClientTest, GoesThroughTheSystemProxyWithTheServerCertificateStillChecked) {
  // The update check reaches the network the way the web engine does: through the proxy the
  // system names (here in the environment), tunnelled, so TLS is still end to end.
  TestServer proxy(s_dir, {}, {}, 0, testing::ServerRole::proxy);
  TestServer untrusted(s_dir, s_pki.untrusted_cert, s_pki.other_key);
  ScopedEnv https_proxy("https_proxy", proxy.url(""));
  ScopedEnv no_proxy("no_proxy", "");

  auto response = http_get({.url = s_server->url("/file.bin"), .headers = {}});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(text(response->body), s_payload);
  EXPECT_TRUE(received(proxy, "CONNECT 127.0.0.1:" + std::to_string(s_server->port())));

  EXPECT_FALSE(http_get({.url = untrusted.url("/file.bin"), .headers = {}}));
  EXPECT_TRUE(received(proxy, "CONNECT 127.0.0.1:" + std::to_string(untrusted.port())));
  EXPECT_TRUE(untrusted.requests().empty());
}

TEST_F(HttpClientTest, GivesUpOnceCancelledEvenWhileTheServerIsSilent) {
  std::atomic<bool> cancelled = false;
  write_text(s_dir / "held.bin", "late");
  write_text(s_dir / "held.bin.hold", "");
  auto pending = std::async(std::launch::async, [&cancelled] {
    return http_get({.url = s_server->url("/held.bin"), .headers = {}, .cancelled = &cancelled});
  });
  // The request is in; the answer is held back, so the client sits waiting for it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!received(*s_server, "/held.bin") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(received(*s_server, "/held.bin"));
  cancelled = true;
  // The flag is looked at once a second: without that the call would wait for the server.
  const bool ended = pending.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  fs::remove(s_dir / "held.bin.hold");
  ASSERT_TRUE(ended);
  auto response = pending.get();
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().message.find("cancelled"), std::string::npos) << response.error().message;

  // Already cancelled: nothing is sent at all.
  const auto sent = s_server->requests().size();
  EXPECT_FALSE(http_get({.url = s_server->url("/file.bin"), .headers = {}, .cancelled = &cancelled}));
  EXPECT_EQ(s_server->requests().size(), sent);
}

TEST_F(HttpClientTest, RefusesCertificatesTheSystemStoreDoesNotVouchFor) {
  TestServer untrusted(s_dir, s_pki.untrusted_cert, s_pki.other_key);
  TestServer wrong_host(s_dir, s_pki.wrong_host_cert, s_pki.other_key);
  for (const TestServer* server : {&untrusted, &wrong_host}) {
    SCOPED_TRACE(server == &untrusted ? "untrusted CA" : "wrong host name");
    auto response = http_get({.url = server->url("/file.bin"), .headers = {}});
    ASSERT_FALSE(response) << "status " << response->status;
    EXPECT_TRUE(server->requests().empty());
  }
}

TEST_F(HttpClientTest, TransportFailuresAreErrors) {
  // A port nobody listens on (the server's, once it is gone) and a scheme the client refuses.
  int port;
  {
    TestServer gone(s_dir, s_pki.server_cert, s_pki.server_key);
    port = gone.port();
  }
  for (std::string url : {"https://127.0.0.1:" + std::to_string(port) + "/", std::string("ftp://127.0.0.1/x")}) {
    SCOPED_TRACE(url);
    auto response = http_get({.url = url, .headers = {}});
    ASSERT_FALSE(response);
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
      body = response ? text(response->body) : response.error().message;
    });
  }
  for (auto& worker : workers) worker.join();
  for (const auto& body : bodies) EXPECT_TRUE(body == s_payload) << body.substr(0, 200);
}

TEST(HttpHelpers, ContentLengthAndReasonPhrases) {
  EXPECT_EQ(parse_content_length("0"), 0u);
  EXPECT_EQ(parse_content_length("209715200"), 209715200u);
  EXPECT_EQ(parse_content_length("18446744073709551615"), 18446744073709551615u);
  for (const char* bad : {"", "-1", "+5", "1.0", "12 ", "0x10", "18446744073709551616"}) {
    EXPECT_EQ(parse_content_length(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(standard_reason_phrase(404), "Not Found");
  EXPECT_EQ(standard_reason_phrase(418), "I'm a teapot");
  EXPECT_EQ(standard_reason_phrase(299), std::nullopt);
}

}  // namespace
}  // namespace velmora::net
