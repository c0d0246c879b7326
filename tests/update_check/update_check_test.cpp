/*
 * Drives check_for_update, download_update, check_download_verify and install_request against the
 * fixture's local HTTPS and plain servers. Each test writes manifests under the served root with
 * put and builds an endpoint from a base path. It then compares the outcome, reduced by describe
 * to a short string, or the requests a server recorded. settings_with_key sets current version
 * 2.0.2 on linux x86_64 with no installer kind, so only a manifest above 2.0.2 is an update.
 */
#include "updater/update_check.hpp"

#include "update_check/feed_fixture.hpp"

namespace velmora::updater {
namespace {

using testing::FeedTest;
using testing::TestServer;

const update::PlatformIdentity kPlatform{.target = "linux", .arch = "x86_64", .installer_kind = ""};

// Only the key varies. The placeholder "k" is used where no signature is ever verified.
update::UpdateSettings settings_with_key(const std::string& key) {
  update::UpdateSettings settings;
  settings.current_version = "2.0.2";
  settings.platform = kPlatform;
  settings.public_key = key;
  return settings;
}

// The default signature "s" is a placeholder for checks that never download or verify anything.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature = "s") {
  return R"({"version": ")" + version + R"(", "url": ")" + url + R"(", "signature": ")" + signature + R"("})";
}

// Reduces an outcome to one of three strings: "error: " with the message, "update " with the
// version, or "no-update".
std::string describe(const Result<std::optional<update::AvailableUpdate>>& outcome) {
  if (!outcome) return "error: " + outcome.error().message;
  return *outcome ? "update " + (*outcome)->version : "no-update";
}

class UpdateCheck : public FeedTest {
 protected:
  // update_endpoint appends latest.json to the server's URL for base. Its result is dereferenced
  // unchecked, so base must give an absolute URL.
  static url::Url endpoint(const TestServer& server, const std::string& base) {
    return *update::update_endpoint(server.url(base));
  }
};

TEST_F(UpdateCheck, AnswersEachKindOfResponse) {
  const std::string installer = s_https->url("/installer.bin");
  put("newer/latest.json", manifest("2.0.3", installer));
  put("same/latest.json", manifest("2.0.2", installer));
  put("older/latest.json", manifest("2.0.1", installer));
  // The leading v's are stripped when the manifest is read, so this row expects "update 2.0.3".
  put("prefixed/latest.json", manifest("vv2.0.3", installer));
  put("broken/latest.json", R"({"version": "2.0.3", "url": )");
  // This path is what the placeholder row below resolves to once target, arch and current_version
  // are filled in from the settings.
  put("linux/x86_64/v2.0.2/latest.json", manifest("2.0.4", installer));
  // Every failed fetch ends in this same text, whatever the status code.
  const std::string no_release = "error: Could not fetch a valid release JSON from the remote";
  struct Row {
    const char* base;
    std::string expected;
  };
  for (const Row& row : {
           Row{"/newer", "update 2.0.3"},
           Row{"/same", "no-update"},
           Row{"/older", "no-update"},
           Row{"/prefixed", "update 2.0.3"},
           // The server sends a newer manifest as the 204's body; a 204 is read as no update.
           Row{"/status/204", "no-update"},
           Row{"/status/404", no_release},
           Row{"/status/500", no_release},
           Row{"/status/301", no_release},  // a redirect without a Location is a final answer
           Row{"/nothing", no_release},
           Row{"/redirect/2/newer", "update 2.0.3"},
           Row{"/redirect/1/nothing", no_release},  // the final status counts
           Row{"/{{target}}/{{arch}}/v{{current_version}}", "update 2.0.4"},
       }) {
    SCOPED_TRACE(row.base);
    EXPECT_EQ(describe(check_for_update(endpoint(*s_https, row.base), settings_with_key("k"))), row.expected);
  }
  // A redirect may not take the manifest request out of TLS, even to the same manifest.
  const auto asked_in_the_clear = s_plain->requests().size();
  // Serves a redirect from the HTTPS manifest to the same manifest on the plain server.
  put("downgrade/latest.json.redirect", s_plain->url("/newer/latest.json"));
  auto downgraded = check_for_update(endpoint(*s_https, "/downgrade"), settings_with_key("k"));
  ASSERT_FALSE(downgraded);
  EXPECT_NE(downgraded.error().message.find("error sending request"), std::string::npos)
      << downgraded.error().message;
  // The plain server's request count is unchanged, so the redirect was refused before any request
  // was sent in the clear.
  EXPECT_EQ(s_plain->requests().size(), asked_in_the_clear) << "nothing was asked in the clear";

  auto broken = check_for_update(endpoint(*s_https, "/broken"), settings_with_key("k"));
  ASSERT_FALSE(broken);
  // substr(7) strips "error: ". This checks that a malformed manifest reports its own error, not
  // the failed-fetch text.
  EXPECT_NE(broken.error().message, no_release.substr(7));
}

TEST_F(UpdateCheck, SendsOnlyAcceptAndItsUserAgent) {
  auto file = put("headers/installer.bin", "installer bytes");
  // The manifest carries a real signature by the fixture key, so check_download_verify can succeed
  // and both requests are made.
  put("headers/latest.json", manifest("2.0.3", s_https->url("/headers/installer.bin"), sign(file, s_key)));
  auto outcome = check_download_verify(endpoint(*s_https, "/headers"), settings_with_key(s_key.public_key_text));
  ASSERT_TRUE(outcome) << outcome.error().message;

  using nlohmann::json;
  auto requests = s_https->requests();
  // The last two requests are taken as the check and then the download, in that order.
  ASSERT_GE(requests.size(), 2u);
  const json host = json::array({"Host", "127.0.0.1:" + std::to_string(s_https->port())});
  const json agent = json::array({"User-Agent", "velmora-updater/2.0.2"});
  const auto& check = requests[requests.size() - 2];
  const auto& download = requests.back();
  EXPECT_EQ(check["path"], "/headers/latest.json");
  // Comparing the whole arrays checks header order, and that no header beyond Host, Accept and
  // User-Agent is sent.
  EXPECT_EQ(check["headers"], json::array({host, json::array({"Accept", "application/json"}), agent}));
  EXPECT_EQ(download["path"], "/headers/installer.bin");
  EXPECT_EQ(download["headers"], json::array({host, json::array({"Accept", "application/octet-stream"}), agent}));
}

TEST_F(UpdateCheck, RefusesAPlainHttpEndpointBeforeAnyRequest) {
  put("plain/latest.json", manifest("2.0.3", s_https->url("/installer.bin")));
  auto before = s_plain->requests().size();
  auto outcome = check_for_update(endpoint(*s_plain, "/plain"), settings_with_key("k"));
  EXPECT_EQ(describe(outcome),
            "error: The configured updater endpoint must use a secure protocol like `https`.");
  // The request count is unchanged, so the http endpoint was refused before any connection was
  // made.
  EXPECT_EQ(s_plain->requests().size(), before);
}

TEST_F(UpdateCheck, RefusesAServerWithAnUntrustedCertificate) {
  // This server shares the root and differs only in certificate and key. The client must reject it
  // with an error that mentions the certificate.
  TestServer untrusted(s_root, s_pki.untrusted_cert, s_pki.other_key);
  put("newer/latest.json", manifest("2.0.3", s_https->url("/installer.bin")));
  auto outcome = check_for_update(endpoint(untrusted, "/newer"), settings_with_key("k"));
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().message.find("certificate"), std::string::npos) << outcome.error().message;
}

TEST_F(UpdateCheck, DownloadsIntoOneBufferAndReportsFailedStatuses) {
  put("download/installer.bin", std::string(70'000, 'x'));
  struct Row {
    std::string url;
    std::string expected;  // the error, or "bytes <n>"
  };
  for (const Row& row : {
           Row{s_https->url("/download/installer.bin"), "bytes 70000"},
           // The download address may be plain HTTP: the signature is what is trusted.
           Row{s_plain->url("/download/installer.bin"), "bytes 70000"},
           Row{s_https->url("/redirect/0/download/installer.bin"), "bytes 70000"},
           Row{s_https->url("/download/missing.bin"), "Download request failed with status: 404 Not Found"},
           Row{s_https->url("/status/418"), "Download request failed with status: 418 I'm a teapot"},
           Row{s_https->url("/status/599"), "Download request failed with status: 599 <unknown status code>"},
       }) {
    SCOPED_TRACE(row.url);
    // Only download_url is set, and it is the only field this download uses.
    update::AvailableUpdate update;
    update.download_url = row.url;
    auto bytes = download_update(update);
    // Each row expects either "bytes " with the size received or the error message. Unknown codes
    // such as 599 still report their number.
    EXPECT_EQ(bytes ? "bytes " + std::to_string(bytes->size()) : bytes.error().message, row.expected);
  }
}

TEST_F(UpdateCheck, HandsTheVerifiedUpdateToTheInstaller) {
  auto file = put("verified/installer.bin", "MZ pretend installer");
  put("verified/latest.json", manifest("v2.0.3", s_https->url("/verified/installer.bin"), sign(file, s_key)));
  auto settings = settings_with_key(s_key.public_key_text);
  settings.program_args = {"--hidden"};
  auto outcome = check_download_verify(endpoint(*s_https, "/verified"), settings);
  ASSERT_TRUE(outcome) << outcome.error().message;
  ASSERT_TRUE(*outcome);
  // The outcome is checked twice: once that the call succeeded, and once that an update was found.
  // Only then is the update unpacked with its downloaded bytes.
  const auto& [update, bytes] = **outcome;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "MZ pretend installer");

  auto request = install_request(update);
  // The manifest announced "v2.0.3", but the install settings carry the stripped version.
  EXPECT_EQ(request.settings.version, "2.0.3");
  EXPECT_EQ(request.settings.program_args, std::vector<std::string>{"--hidden"});
  EXPECT_EQ(request.public_key_text, s_key.public_key_text);
  EXPECT_EQ(request.signature_text, update.signature);
}

}  // namespace
}  // namespace velmora::updater
