/*
 * Tests the update rules without any network. It covers building the endpoint from a base URL, the
 * https rule and placeholder substitution in manifest_request_url, version encoding, and this
 * build's platform keys. It also covers manifest parsing through a parameterized table, semver
 * precedence and the choice of platform entry. Last, it tests evaluate_manifest, which combines
 * parsing, comparison and entry choice. Three fixed identities stand for a Windows NSIS build and
 * for Linux builds without and with the "run" installer kind.
 */
#include "core/update_manifest.hpp"

#include <gtest/gtest.h>

#include "core/update_endpoint.hpp"
#include "core/url.hpp"

namespace velmora::update {
namespace {

// With an installer kind, the keys tried are "windows-x86_64-nsis" and then "windows-x86_64", as
// the PlatformChoice rows show.
const PlatformIdentity kWindowsNsis{.target = "windows", .arch = "x86_64", .installer_kind = "nsis"};
const PlatformIdentity kLinuxNone{.target = "linux", .arch = "x86_64", .installer_kind = ""};
const PlatformIdentity kLinuxRun{.target = "linux", .arch = "x86_64", .installer_kind = "run"};

// Any number of trailing slashes collapses to one before latest.json. A base that is empty, only
// slashes, or has no scheme gives no endpoint at all.
TEST(UpdateEndpoint, IsTheBaseWithOneSlashBeforeLatestJson) {
  struct Row {
    const char* base;
    const char* endpoint;  // nullptr: no endpoint, the updater never runs
  };
  for (const Row& row : {
           Row{"https://updates.example/desktop", "https://updates.example/desktop/latest.json"},
           Row{"https://updates.example/desktop/", "https://updates.example/desktop/latest.json"},
           Row{"https://updates.example/desktop///", "https://updates.example/desktop/latest.json"},
           Row{"https://updates.example", "https://updates.example/latest.json"},
           Row{"http://updates.example/x", "http://updates.example/x/latest.json"},  // refused later
           Row{"", nullptr},
           Row{"/", nullptr},
           Row{"///", nullptr},
           Row{"updates.example/desktop", nullptr},  // no scheme: not an absolute URL
       }) {
    SCOPED_TRACE(row.base);
    auto endpoint = update_endpoint(row.base);
    // When no endpoint is expected, the row checks only its absence.
    ASSERT_EQ(endpoint.has_value(), row.endpoint != nullptr);
    if (endpoint) {
      EXPECT_EQ(url::serialize(*endpoint), row.endpoint);
    }
  }
}

TEST(UpdateEndpoint, OnlyHttpsIsAccepted) {
  for (const char* base : {"http://updates.example", "ftp://updates.example", "wss://updates.example"}) {
    // update_endpoint accepts these bases, so the refusal must come from manifest_request_url.
    auto request = manifest_request_url(*update_endpoint(base), "2.0.2", kLinuxNone);
    ASSERT_FALSE(request) << base;
    EXPECT_EQ(request.error().message,
              "The configured updater endpoint must use a secure protocol like `https`.");
  }
  // The scheme is compared after parsing, which lower-cases it.
  EXPECT_TRUE(manifest_request_url(*update_endpoint("HTTPS://updates.example"), "2.0.2", kLinuxNone));
}

TEST(UpdateEndpoint, EncodesTheCurrentVersion) {
  struct Row {
    std::string version, encoded;
  };
  // '+' becomes %2B, and non-ASCII bytes and control bytes become upper-case %XX. '-', '.' and the
  // space pass through unchanged. The last row builds its string with an explicit length of 6: a,
  // 01, 1F, 7F, space, b.
  for (const Row& row : {Row{"2.0.2", "2.0.2"},
                         Row{"2.0.2+build.7", "2.0.2%2Bbuild.7"},
                         Row{"2.0.2-rc.1", "2.0.2-rc.1"},
                         Row{"1.0.0-\xC3\xBC", "1.0.0-%C3%BC"},
                         Row{std::string("a\x01\x1F\x7F b", 6), "a%01%1F%7F b"}}) {
    EXPECT_EQ(encode_current_version(row.version), row.encoded) << row.encoded;
  }
}

TEST(UpdateEndpoint, SubstitutesPlaceholdersInBothForms) {
  struct Row {
    const char* base;
    PlatformIdentity platform;
    const char* version;
    const char* request;
  };
  // The path row shows the encoded version: 2.0.2+7 becomes 2.0.2%2B7. The query row shows that
  // latest.json follows the query text. kLinuxNone has no installer kind, and bundle_type then
  // becomes "unknown". Every occurrence of a placeholder is replaced.
  for (const Row& row : {
           // In a path the parser has already written the braces as %7B/%7D.
           Row{"https://u.example/{{target}}/{{arch}}/{{current_version}}", kLinuxNone, "2.0.2+7",
               "https://u.example/linux/x86_64/2.0.2%2B7/latest.json"},
           // In a query the braces stay literal.
           Row{"https://u.example/feed?v={{current_version}}&k={{bundle_type}}&t={{target}}", kWindowsNsis,
               "2.0.2", "https://u.example/feed?v=2.0.2&k=nsis&t=windows/latest.json"},
           Row{"https://u.example/%7B%7Bbundle_type%7D%7D?a=%7B%7Barch%7D%7D", kLinuxNone, "2.0.2",
               "https://u.example/unknown?a=x86_64/latest.json"},
           // Only upper-case hex is a placeholder.
           Row{"https://u.example/%7b%7btarget%7d%7d", kLinuxNone, "2.0.2",
               "https://u.example/%7b%7btarget%7d%7d/latest.json"},
           Row{"https://u.example/{{target}}-{{target}}", kWindowsNsis, "2.0.2",
               "https://u.example/windows-windows/latest.json"},
           Row{"https://u.example/desktop", kWindowsNsis, "2.0.2", "https://u.example/desktop/latest.json"},
       }) {
    SCOPED_TRACE(row.base);
    auto endpoint = update_endpoint(row.base);
    ASSERT_TRUE(endpoint);
    auto request = manifest_request_url(*endpoint, row.version, row.platform);
    ASSERT_TRUE(request) << request.error().message;
    EXPECT_EQ(url::serialize(*request), row.request);
  }
}

// platform_keys lists the kind-specific key before the plain one. With an empty kind it gives only
// the plain key.
TEST(UpdateEndpoint, ThisBuildsPlatform) {
  auto platform = this_build_platform("");
  EXPECT_EQ(platform.target, "linux");
#if defined(__x86_64__)
  EXPECT_EQ(platform.arch, "x86_64");
#endif
  EXPECT_EQ(platform_keys(platform), std::vector<std::string>{"linux-" + platform.arch});
  EXPECT_EQ(platform_keys(this_build_platform("nsis")),
            (std::vector<std::string>{"linux-" + platform.arch + "-nsis", "linux-" + platform.arch}));
}

// A manifest either reads (and then gives this version and entry) or fails with this text.
struct ManifestCase {
  std::string name;
  std::string json;
  // The first character decides the mode: a digit means the manifest must read, and anything else
  // means it must fail. The string must therefore not be empty.
  std::string version_or_error;  // "2.0.3" or the expected error (a prefix when it ends in "…")
  // Empty means the url that single() supplies.
  std::string url = {};          // the chosen entry's url for kWindowsNsis, when it reads
};

// Adds a valid url and signature after the given members, so a case tests only the members it
// names. The comma after members means they must not be empty.
std::string single(std::string_view members) {
  return "{" + std::string(members) + R"(, "url": "https://d.example/a.exe", "signature": "sig"})";
}

class ManifestTable : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestTable, ReadsOrRejects) {
  const ManifestCase& c = GetParam();
  auto manifest = parse_update_manifest(c.json);
  if (c.version_or_error.front() >= '0' && c.version_or_error.front() <= '9') {
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(manifest->version.to_string(), c.version_or_error);
    auto entry = choose_platform_entry(*manifest, kWindowsNsis);
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_EQ(entry->url, c.url.empty() ? "https://d.example/a.exe" : c.url);
    return;
  }
  ASSERT_FALSE(manifest) << c.json;
  // "…" is three UTF-8 bytes. Subtracting the size of std::string("…") removes exactly those
  // bytes. For example, "duplicate member…" leaves the prefix "duplicate member". For "NotJson"
  // the prefix is empty, so only the failure is checked.
  if (c.version_or_error.ends_with("…")) {
    auto prefix = c.version_or_error.substr(0, c.version_or_error.size() - std::string("…").size());
    EXPECT_TRUE(manifest.error().message.starts_with(prefix)) << manifest.error().message;
  } else {
    EXPECT_EQ(manifest.error().message, c.version_or_error);
  }
}

// Both entries match kWindowsNsis. The nsis one is chosen because its key is more specific.
const std::string kPlatforms = R"("platforms": {
    "windows-x86_64": {"url": "https://d.example/plain.exe", "signature": "s1"},
    "windows-x86_64-nsis": {"url": "https://d.example/nsis.exe", "signature": "s2"}})";

// Each case's name becomes the test name, so names must be unique and made only of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Manifest, ManifestTable,
    ::testing::ValuesIn(std::vector<ManifestCase>{
        {"Plain", single(R"("version": "2.0.3")"), "2.0.3"},
        {"OneV", single(R"("version": "v2.0.3")"), "2.0.3"},
        {"SeveralVs", single(R"("version": "vvv2.0.3-rc.1+b.2")"), "2.0.3-rc.1+b.2"},
        {"NameForVersion", single(R"("name": "v2.0.3")"), "2.0.3"},
        {"NotesAndDates", single(R"("version": "2.0.3", "notes": "fixes", "pub_date": "2020-06-22T19:25:57.5+02:00")"),
         "2.0.3"},
        {"NullNotesAndDate", single(R"("version": "2.0.3", "notes": null, "pub_date": null)"), "2.0.3"},
        {"LowercaseTAndZ", single(R"("version": "2.0.3", "pub_date": "2024-02-29t00:00:60z")"), "2.0.3"},
        {"UnknownMembersIgnored", single(R"("version": "2.0.3", "extra": [1, {"x": 2}])"), "2.0.3"},
        // Both spellings of the version count as one field given twice.
        {"NameAndVersion", single(R"("version": "2.0.3", "name": "2.0.3")"), "duplicate field `version`"},
        {"VersionTwice", single(R"("version": "2.0.3", "version": "2.0.4")"), "duplicate member…"},
        {"NoVersion", single(R"("notes": "x")"), "missing field `version`"},
        {"VersionNotSemver", single(R"("version": "2.0")"), "invalid value for `version`: …"},
        {"VersionNumber", single(R"("version": 2)"), "invalid type for `version`…"},
        {"VOnly", single(R"("version": "v")"), "invalid value for `version`: …"},
        // The single shape: `url` is reported first even when `signature` is missing too.
        {"NoUrlNoSignature", R"({"version": "2.0.3"})", "the `url` field was not set on the updater response"},
        {"NoUrl", R"({"version": "2.0.3", "signature": "s"})", "the `url` field was not set on the updater response"},
        {"NullUrl", R"({"version": "2.0.3", "url": null, "signature": "s"})",
         "the `url` field was not set on the updater response"},
        {"NoSignature", R"({"version": "2.0.3", "url": "https://d.example/a.exe"})",
         "the `signature` field was not set on the updater response"},
        {"RelativeUrl", R"({"version": "2.0.3", "url": "/a.exe", "signature": "s"})",
         "invalid value for `url`: not an absolute URL: /a.exe"},
        {"PlainHttpDownloadIsFine", R"({"version": "2.0.3", "url": "http://d.example/a.exe", "signature": "s"})",
         "2.0.3", "http://d.example/a.exe"},
        // With `platforms` the top-level url and signature are not looked at.
        {"PlatformsWinOverTopLevel", R"({"version": "2.0.3", "url": 5, )" + kPlatforms + "}", "2.0.3",
         "https://d.example/nsis.exe"},
        {"NullPlatformsIsSingle", single(R"("version": "2.0.3", "platforms": null)"), "2.0.3"},
        {"PlatformsNotObject", R"({"version": "2.0.3", "platforms": []})", "invalid type for `platforms`…"},
        {"EntryWithoutSignature", R"({"version": "2.0.3", "platforms": {"x": {"url": "https://d.example/a"}}})",
         "missing field `signature`"},
        {"EntryRelativeUrl", R"({"version": "2.0.3", "platforms": {"x": {"url": "a", "signature": "s"}}})",
         "invalid value for `platforms.x.url`…"},
        // pub_date is never used, yet a bad one rejects the document.
        {"DateOnly", single(R"("version": "2.0.3", "pub_date": "2020-06-22")"), "invalid value for `pub_date`: …"},
        {"Month13", single(R"("version": "2.0.3", "pub_date": "2020-13-01T00:00:00Z")"),
         "invalid value for `pub_date`: month out of range"},
        {"Feb30", single(R"("version": "2.0.3", "pub_date": "2020-02-30T00:00:00Z")"),
         "invalid value for `pub_date`: day out of range"},
        {"Feb29NonLeap", single(R"("version": "2.0.3", "pub_date": "2100-02-29T00:00:00Z")"),
         "invalid value for `pub_date`: day out of range"},
        {"Hour24", single(R"("version": "2.0.3", "pub_date": "2020-01-01T24:00:00Z")"),
         "invalid value for `pub_date`: hour out of range"},
        {"NoOffset", single(R"("version": "2.0.3", "pub_date": "2020-01-01T10:00:00")"),
         "invalid value for `pub_date`: premature end of input"},
        {"EmptyFraction", single(R"("version": "2.0.3", "pub_date": "2020-01-01T10:00:00.Z")"),
         "invalid value for `pub_date`: invalid character at byte 20"},
        {"Words", single(R"("version": "2.0.3", "pub_date": "yesterday")"), "invalid value for `pub_date`: …"},
        {"DateNumber", single(R"("version": "2.0.3", "pub_date": 1592853957)"), "invalid type for `pub_date`…"},
        {"NotesNumber", single(R"("version": "2.0.3", "notes": 1)"), "invalid type for `notes`…"},
        {"NotJson", "<html>", "…"},
        {"Array", "[]", "invalid type: expected the manifest to be a JSON object"},
    }),
    [](const auto& info) { return info.param.name; });

// Rows cover precedence: numeric fields are compared as numbers, and a pre-release ranks below its
// release. Within a pre-release, numeric identifiers rank below alphanumeric ones, and more
// identifiers rank higher. When precedence is equal, build metadata decides, and an identical
// version is never newer.
TEST(VersionRule, OnlyAStrictlyNewerVersionIsAnUpdate) {
  struct Row {
    const char* offered;
    const char* current;
    bool newer;
  };
  for (const Row& row : {
           Row{"2.0.3", "2.0.2", true},
           Row{"2.0.2", "2.0.2", false},  // the same version
           Row{"2.0.1", "2.0.2", false},  // older: no downgrades
           Row{"1.9.99", "2.0.2", false},
           Row{"2.0.10", "2.0.9", true},  // numeric, not textual
           Row{"3.0.0-alpha", "2.0.2", true},
           Row{"2.0.2-rc.1", "2.0.2", false},  // a pre-release ranks below its release
           Row{"2.0.2", "2.0.2-rc.1", true},
           Row{"2.0.2-rc.10", "2.0.2-rc.9", true},
           Row{"2.0.2-rc.a", "2.0.2-rc.9", true},  // alphanumeric above numeric
           Row{"2.0.2-rc.1.1", "2.0.2-rc.1", true},
           // Equal precedence: build metadata breaks the tie, and identical is never newer.
           Row{"2.0.2+1", "2.0.2", true},
           Row{"2.0.2", "2.0.2+1", false},
           Row{"2.0.2+b.10", "2.0.2+b.9", true},
           Row{"2.0.2+b.9", "2.0.2+b.9", false},
       }) {
    SCOPED_TRACE(std::string(row.offered) + " vs " + row.current);
    // Both parses are dereferenced without checks, so every row must hold valid semver.
    EXPECT_EQ(is_newer(*semver::parse(row.offered), *semver::parse(row.current)), row.newer);
  }
}

TEST(PlatformChoice, MostSpecificKeyFirstAndOnlyKeysOfThisBuild) {
  struct Row {
    const char* name;
    PlatformIdentity platform;
    std::string platforms;
    std::string url_or_error;
  };
  const std::string entry = R"({"url": "https://d.example/KEY", "signature": "s"})";
  // Builds a manifest whose entries each have a url ending in their own key. The chosen url
  // therefore names the key that won.
  auto with = [&](std::initializer_list<const char*> keys) {
    std::string text = R"({"version": "2.0.3", "platforms": {)";
    for (const char* key : keys) {
      std::string e = entry;
      e.replace(e.find("KEY"), 3, key);
      // The first entry follows '{' without a comma, and each later entry is preceded by ", ".
      text += (text.back() == '{' ? "\"" : ", \"") + std::string(key) + "\": " + e;
    }
    return text + "}}";
  };
  for (const Row& row : {
           Row{"both", kWindowsNsis, with({"windows-x86_64", "windows-x86_64-nsis"}),
               "https://d.example/windows-x86_64-nsis"},
           Row{"plain only", kWindowsNsis, with({"windows-x86_64"}), "https://d.example/windows-x86_64"},
           Row{"msi only", kWindowsNsis, with({"windows-x86_64-msi"}),
               "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found "
               "in the response `platforms` object"},
           // Without an installer kind the kind-specific key is never tried.
           Row{"no kind", kLinuxNone, with({"linux-x86_64-deb", "linux-x86_64"}), "https://d.example/linux-x86_64"},
           Row{"no kind, kind key only", kLinuxNone, with({"linux-x86_64-deb"}),
               "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"},
           // A Linux build installs with its own executable installer, never a Windows one.
           Row{"run and plain", kLinuxRun,
               with({"windows-x86_64-nsis", "linux-x86_64", "linux-x86_64-run"}), "https://d.example/linux-x86_64-run"},
           Row{"run build, plain only", kLinuxRun, with({"linux-x86_64", "linux-x86_64-deb"}),
               "https://d.example/linux-x86_64"},
           Row{"run build, Windows entries only", kLinuxRun,
               with({"windows-x86_64-nsis", "windows-x86_64"}),
               "None of the fallback platforms `[\"linux-x86_64-run\", \"linux-x86_64\"]` were found in the "
               "response `platforms` object"},
           Row{"empty map", kLinuxNone, with({}),
               "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"},
       }) {
    SCOPED_TRACE(row.name);
    auto manifest = parse_update_manifest(row.platforms);
    ASSERT_TRUE(manifest) << manifest.error().message;
    auto chosen = choose_platform_entry(*manifest, row.platform);
    // Each row expects either the chosen url or the error listing the keys tried, in the order
    // they were tried.
    EXPECT_EQ(chosen ? chosen->url : chosen.error().message, row.url_or_error);
  }
}

// One set of settings, with version 2.0.2 on the Windows NSIS identity, serves every case below.
TEST(EvaluateManifest, BuildsTheAvailableUpdateOnlyForANewerRelease) {
  UpdateSettings settings;
  settings.current_version = "2.0.2";
  settings.platform = kWindowsNsis;
  settings.public_key = "KEY";
  settings.program_args = {"--hidden"};

  auto offered = evaluate_manifest(R"({"version": "v2.0.3", "notes": "n", )" + kPlatforms + "}", settings);
  ASSERT_TRUE(offered) << offered.error().message;
  ASSERT_TRUE(offered->has_value());
  const AvailableUpdate& update = **offered;
  EXPECT_EQ(update.current_version, "2.0.2");
  EXPECT_EQ(update.version, "2.0.3");
  EXPECT_EQ(update.notes, "n");
  EXPECT_EQ(update.download_url, "https://d.example/nsis.exe");
  EXPECT_EQ(update.signature, "s2");
  // The signature check gets the stripped announced version and the configured public key.
  EXPECT_EQ(update.signature_input().announced_version, "2.0.3");
  EXPECT_EQ(update.signature_input().public_key_text, "KEY");
  EXPECT_EQ(update.install_settings().program_args, std::vector<std::string>{"--hidden"});
  EXPECT_EQ(update.install_settings().version, "2.0.3");

  // Not newer: no update, and the missing platform entry is never looked for.
  auto same = evaluate_manifest(R"({"version": "2.0.2", "platforms": {}})", settings);
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_FALSE(same->has_value());
  // Newer but no entry for this build: an error.
  EXPECT_FALSE(evaluate_manifest(R"({"version": "2.0.3", "platforms": {}})", settings));
  // A bad document is an error even when its version is old.
  EXPECT_FALSE(evaluate_manifest(R"({"version": "2.0.1"})", settings));
}

}  // namespace
}  // namespace velmora::update
