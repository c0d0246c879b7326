/*
 * Tests load_shell_config, which reads the configuration text strictly and combines it with build
 * switches into a ShellConfig. The app URL is parsed and re-serialised, its origin is derived,
 * trailing slashes are trimmed from the update URL, the client secret comes from the build, and
 * the switches are copied across. Failures carry a message that starts with one prefix for JSON or
 * shape problems and another for an unusable app URL. The helpers load and config_text supply
 * defaults, so each test varies only what it checks.
 */
#include "core/config.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Differs from the file's "from-file" value, so the test can tell which of the two secrets ended
// up in the config.
constexpr std::string_view kSecret =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Fixes content_protected to true and insecure_origin_as_secure to false. The secret defaults to
// empty, which yields an empty client_secret even when the file sets one.
Result<ShellConfig> load(std::string_view text, std::string_view secret = "") {
  return load_shell_config(text, BuildSwitches{.client_secret = secret,
                                               .content_protected = true,
                                               .insecure_origin_as_secure = false});
}

// The url and updateUrl are pasted in without escaping, so callers must pass text with no quote or
// backslash or the JSON breaks.
std::string config_text(std::string_view url, std::string_view update_url) {
  return "{\n  \"url\": \"" + std::string(url) + "\",\n  \"updateUrl\": \"" +
         std::string(update_url) + "\",\n  \"clientSecret\": \"\"\n}\n";
}

TEST(ShellConfig, DerivesOriginAndUrlSerialisation) {
  struct Row {
    const char* name;
    const char* url;
    const char* href;
    const char* origin;
  };
  // A default port is dropped from both href and origin, an empty path gains "/", the host is
  // lowercased and turned into its ASCII form, and a data: URL has an opaque origin serialised as
  // "null".
  const Row rows[] = {
      {"empty path gains /", "https://app.velmora.example", "https://app.velmora.example/",
       "https://app.velmora.example"},
      {"default port written out", "https://app.velmora.example:443/x",
       "https://app.velmora.example/x", "https://app.velmora.example"},
      {"other port kept", "https://app.velmora.example:8443", "https://app.velmora.example:8443/",
       "https://app.velmora.example:8443"},
      {"http default port", "http://127.0.0.1:80/", "http://127.0.0.1/", "http://127.0.0.1"},
      {"http with port", "http://127.0.0.1:8917", "http://127.0.0.1:8917/",
       "http://127.0.0.1:8917"},
      {"host case and IDN", "https://APP.B\xc3\xbc"
                            "cher.example",
       "https://app.xn--bcher-kva.example/", "https://app.xn--bcher-kva.example"},
      {"opaque origin", "data:text/html,hi", "data:text/html,hi", "null"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto config = load(config_text(row.url, ""));
    ASSERT_TRUE(config.has_value()) << config.error().message;
    EXPECT_EQ(url::serialize(config->app_url), row.href);
    EXPECT_EQ(config->app_origin, row.origin);
  }
}

TEST(ShellConfig, TrimsEveryTrailingSlashOfUpdateUrl) {
  struct Row {
    const char* update_url;
    const char* base;
  };
  // Every trailing slash goes, so "/" and "///" end up empty just like "". The rest of the text is
  // kept without any URL check.
  const Row rows[] = {
      {"https://app.velmora.example/desktop", "https://app.velmora.example/desktop"},
      {"https://app.velmora.example/desktop/", "https://app.velmora.example/desktop"},
      {"https://app.velmora.example/desktop///", "https://app.velmora.example/desktop"},
      {"/", ""},
      {"///", ""},
      {"", ""},
      {"not a url/", "not a url"},  // not validated here: the updater refuses it later
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.update_url);
    auto config = load(config_text("https://app.velmora.example", row.update_url));
    ASSERT_TRUE(config.has_value()) << config.error().message;
    EXPECT_EQ(config->update_base, row.base);
  }
}

// The build's secret always wins, and an empty build secret leaves client_secret empty, so the
// file's clientSecret is never used.
TEST(ShellConfig, BuildSecretReplacesTheFilesSecret) {
  auto config = load(R"({"url":"https://a.example","updateUrl":"","clientSecret":"from-file"})",
                     kSecret);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->client_secret, kSecret);
  auto without = load(R"({"url":"https://a.example","updateUrl":"","clientSecret":"from-file"})");
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ(without->client_secret, "");
}

TEST(ShellConfig, CarriesBuildSwitches) {
  auto config = load_shell_config(config_text("https://a.example", ""),
                                  BuildSwitches{.client_secret = "",
                                                .content_protected = false,
                                                .insecure_origin_as_secure = true});
  ASSERT_TRUE(config.has_value());
  EXPECT_FALSE(config->content_protected);
  EXPECT_TRUE(config->insecure_origin_as_secure);
}

// Unknown members are tolerated whatever their value, including nested objects, arrays and null.
TEST(ShellConfig, IgnoresExtraMembers) {
  auto config = load(
      R"({"theme":{"a":[1,2]},"url":"https://a.example","updateUrl":"","clientSecret":"","x":null})");
  ASSERT_TRUE(config.has_value()) << config.error().message;
}

TEST(ShellConfig, RefusesBadFilesWithTheFatalMessage) {
  // Prefix for JSON and shape errors; kUrl covers a well-formed file whose url cannot be used as
  // an absolute URL.
  constexpr std::string_view kConfig = "app.config.json is not valid: ";
  constexpr std::string_view kUrl = "the app URL is not valid: ";
  struct Row {
    const char* name;
    std::string text;
    std::string_view prefix;
  };
  // Duplicate members are refused even when the member is unknown, and so is any text after the
  // object. The three known members must be present, with string values and exact case.
  const Row rows[] = {
      {"clientSecret missing", R"({"url":"https://a.example","updateUrl":""})", kConfig},
      {"url missing", R"({"updateUrl":"","clientSecret":""})", kConfig},
      {"duplicate member", R"({"url":"https://a.example","url":"https://b.example","updateUrl":"","clientSecret":""})",
       kConfig},
      {"duplicate extra member", R"({"url":"https://a.example","updateUrl":"","clientSecret":"","x":1,"x":2})",
       kConfig},
      {"trailing text", config_text("https://a.example", "") + "x", kConfig},
      {"second object", config_text("https://a.example", "") + "{}", kConfig},
      {"non-string url", R"({"url":1,"updateUrl":"","clientSecret":""})", kConfig},
      {"null secret", R"({"url":"https://a.example","updateUrl":"","clientSecret":null})", kConfig},
      {"member names are case-sensitive", R"({"URL":"https://a.example","updateUrl":"","clientSecret":""})",
       kConfig},
      {"top level array", R"(["https://a.example"])", kConfig},
      {"not JSON", "url=https://a.example", kConfig},
      {"empty text", "", kConfig},
      {"relative url", config_text("/app", ""), kUrl},
      {"empty url", config_text("", ""), kUrl},
      {"bad port", config_text("https://a.example:99999", ""), kUrl},
      {"bad host", config_text("https://exa mple.com", ""), kUrl},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto config = load(row.text);
    ASSERT_FALSE(config.has_value());
    EXPECT_TRUE(config.error().message.starts_with(row.prefix)) << config.error().message;
    // A message that is only the prefix fails here: some reason must follow it.
    EXPECT_GT(config.error().message.size(), row.prefix.size()) << "a reason follows";
  }
}

}  // namespace
}  // namespace velmora
