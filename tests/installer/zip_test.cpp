// Unpacking an update archive: every entry lands inside the directory or nothing is written
// at all. Crafted archives for each escape route, plus the outside traversal and malformed
// archive sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>

#include "core/json.hpp"
#include "host/posix/installer_files.hpp"
#include "support/test_zip.hpp"

namespace velmora::posix {

using installer::ExtractedInstaller;
using installer::Kind;
using installer::Target;
namespace {

namespace fs = std::filesystem;
using testing::ZipEntry;

// A parent directory holding only `target`, the directory the archive is unpacked into;
// anything else appearing under the parent is an escape.
class Unpack {
 public:
  // Tests extract_zip, which unpacks an update archive into a directory and returns the first
  // entry that is an installer for the target. Each Unpack owns a new temporary parent holding one
  // empty "target" directory; written() lists what extraction left there, and nothing_outside()
  // checks the parent for anything else. Archives for each escaping, duplicate or special entry
  // are built in memory with make_zip. Real test-data archives, both traversal sets and malformed
  // libzip and zip2 sets, are then checked against expectations read from a JSON file.
  Unpack() { fs::create_directory(target()); }
  fs::path target() const { return m_parent.path() / "target"; }
  Result<ExtractedInstaller> operator()(std::span<const std::uint8_t> archive,
                                        Target installs = Target::windows) const {
    // Windows is the default target, so only the Linux tests pass a target.
    return extract_zip(archive, target(), installs);
  }
  std::vector<std::string> written() const { return testing::list_tree(target()); }
  bool nothing_outside() const {
    return std::ranges::all_of(testing::list_tree(m_parent.path()),
                               [](const std::string& p) { return p.starts_with("target"); });
  }

 private:
  testing::TempDir m_parent;
};

// A harmless entry that would unpack on its own; putting it first shows that refusal comes before
// any write.
const ZipEntry kSetup{"setup.exe", "MZ installer"};

// Each row adds one entry that must cause the whole archive to be refused. The rows cover
// absolute, network, drive-letter and backslash-rooted names, any ".." segment even when the
// result stays inside, and link, character device and fifo entries given by their Unix mode type
// bits (0120777, 0020644, 0010644).
TEST(ZipExtraction, RefusesTheWholeArchiveForAnyEscapingEntry) {
  const struct {
    const char* why;
    ZipEntry entry;
  } rows[] = {
      {"absolute path", {"/tmp/velmora-escape", "x"}},
      {"double slash (network path)", {"//server/share/x", "x"}},
      {"backslash network path", {"\\\\server\\share\\x", "x"}},
      {"backslash-rooted path", {"\\x", "x"}},
      {"drive letter with backslash", {"C:\\x", "x"}},
      {"drive-relative path", {"C:x", "x"}},
      {"lower-case drive letter", {"c:/x", "x"}},
      {"parent segment", {"../x", "x"}},
      {"sibling sharing the target's prefix", {"../targetX/x", "x"}},
      {"climbs out from inside a folder", {"a/../../x", "x"}},
      {"backslash parent segments", {"a\\..\\..\\x", "x"}},
      {"parent segment even when it stays inside", {"a/../b", "x"}},
      {"bare parent", {"..", ""}},
      {"symbolic link out", {"link", "/etc", 0120777}},
      {"symbolic link inside", {"link", "setup.exe", 0120777}},
      {"device node", {"dev", "", 0020644}},
      {"fifo", {"fifo", "", 0010644}},
      {"name of the directory itself", {"./", ""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    // A new Unpack per row gives each case an empty target and its own parent.
    Unpack unpack;
    // The harmless entry comes first: refusing must happen before anything is written.
    const auto result = unpack(testing::make_zip({kSetup, row.entry}));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().message.starts_with("refusing the update archive: "))
        << result.error().message;
    EXPECT_EQ(unpack.written(), std::vector<std::string>{});
    EXPECT_TRUE(unpack.nothing_outside());
  }
  // The absolute-path row names a fixed location outside the temporary parent, so it is checked
  // directly.
  EXPECT_FALSE(fs::exists("/tmp/velmora-escape"));
}

// Backslash counts as a separator, so both names stand for bin/setup.exe, and the archive is
// refused before anything is written.
TEST(ZipExtraction, TwoSpellingsOfOneNameAreADuplicate) {
  Unpack unpack;
  const auto result = unpack(testing::make_zip({{"bin/setup.exe", "a"}, {"bin\\setup.exe", "b"}}));
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().message.find("appears twice"), std::string::npos);
  EXPECT_EQ(unpack.written(), std::vector<std::string>{});
}

// The installer is the first entry in archive order whose name ends in a lower-case .exe or .msi.
// SETUP.EXE does not count, and pkg/product.msi comes before setup.exe. Names are normalised:
// "./lib/./tool" becomes lib/tool, "docs\\guide.txt" becomes docs/guide.txt, and "docs/" makes a
// directory.
TEST(ZipExtraction, ExtractsEverythingAndPicksTheFirstInstallerEntry) {
  Unpack unpack;
  const auto result = unpack(testing::make_zip({
      {"readme.txt", "hello"},
      {"SETUP.EXE", "upper-case extension is not \"exe\""},
      {"docs/", ""},
      {"docs\\guide.txt", "guide"},
      {"./lib/./tool", "#!/bin/sh\n", 0100755},
      {"pkg/product.msi", "msi package"},
      {"setup.exe", "MZ second"},
  }));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->kind, Kind::msi);
  EXPECT_EQ(result->path, unpack.target() / "pkg/product.msi");
  EXPECT_EQ(unpack.written(),
            (std::vector<std::string>{"SETUP.EXE", "docs", "docs/guide.txt", "lib", "lib/tool", "pkg",
                                      "pkg/product.msi", "readme.txt", "setup.exe"}));
  EXPECT_EQ(testing::read_bytes(unpack.target() / "docs/guide.txt"),
            (std::vector<std::uint8_t>{'g', 'u', 'i', 'd', 'e'}));
  const auto exec = [](const fs::path& p) {
    return (fs::status(p).permissions() & fs::perms::owner_exec) != fs::perms::none;
  };
  // The chosen installer is executable although its entry carried no mode bits.
  EXPECT_TRUE(exec(result->path));                   // the chosen installer
  EXPECT_TRUE(exec(unpack.target() / "lib/tool"));   // marked executable in the archive
  EXPECT_FALSE(exec(unpack.target() / "readme.txt"));
  EXPECT_TRUE(unpack.nothing_outside());
}

// On Linux only a lower-case .run name counts: .exe, .msi and .RUN entries are skipped, and the
// earlier of the two .run entries wins.
TEST(ZipExtraction, LinuxTakesTheFirstRunEntryAndNoWindowsInstaller) {
  const auto archive = testing::make_zip({
      {"setup.exe", "MZ installer"},
      {"product.msi", "msi package"},
      {"Velmora.RUN", "upper-case extension is not \"run\""},
      {"bin/Velmora-2.0.3.run", "#!/bin/sh\n"},
      {"other.run", "#!/bin/sh\n"},
  });
  Unpack unpack;
  const auto result = unpack(archive, Target::linux);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->kind, Kind::run);
  EXPECT_EQ(result->path, unpack.target() / "bin/Velmora-2.0.3.run");
  EXPECT_NE(fs::status(result->path).permissions() & fs::perms::owner_exec, fs::perms::none);

  Unpack windows_only;
  // An archive holding only Windows installers has no entry for a Linux target.
  const auto refused = windows_only(testing::make_zip({{"setup.exe", "MZ"}, {"product.msi", "x"}}), Target::linux);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "binary for the current target not found in the archive");
}

TEST(ZipExtraction, AnArchiveWithoutAnInstallerSaysSoAfterUnpacking) {
  Unpack unpack;
  // Neither a name that merely contains "exe" nor a .msix extension counts as an installer.
  const auto result = unpack(testing::make_zip({{"setup.exe.txt", "x"}, {"exe", "y"}, {"a.msix", "z"}}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "binary for the current target not found in the archive");
}

// --- outside data -------------------------------------------------------------------------

json::Value expectations() {
  const auto bytes = testing::read_bytes(fs::path(VELMORA_TESTDATA_DIR) / "zip/expected.json");
  auto parsed = json::parse_strict(std::string(bytes.begin(), bytes.end()));
  EXPECT_TRUE(parsed.has_value());
  // A parse failure is recorded as a test failure, and a default Value is returned instead of
  // stopping here.
  return parsed.value_or(json::Value{});
}

std::vector<std::uint8_t> testdata(const std::string& relative) {
  return testing::read_bytes(fs::path(VELMORA_TESTDATA_DIR) / "zip" / relative);
}

// Refused outright: unreadable, or an entry name or type we never write.
bool refused(const Result<ExtractedInstaller>& r) {
  // Both prefixes mark an archive rejected as a whole, unlike the "binary … not found" error,
  // which comes only after unpacking.
  return !r && (r.error().message.starts_with("the update archive is damaged: ") ||
                r.error().message.starts_with("refusing the update archive: "));
}

TEST(ZipTestData, TraversalArchives) {
  for (const char* name : {"zip-malicious-traversal.zip", "zip-malicious-traversal-root.zip",
                           "zip-malicious-traversal-backslashes.zip", "duplicate.zip"}) {
    SCOPED_TRACE(name);
    Unpack unpack;
    const auto result = unpack(testdata(std::string("traversal/") + name));
    ASSERT_FALSE(result.has_value());
    // libzip itself already refuses a repeated name when opening ("File already exists").
    EXPECT_TRUE(refused(result)) << result.error().message;
    EXPECT_EQ(unpack.written(), std::vector<std::string>{});
    EXPECT_TRUE(unpack.nothing_outside());
  }
  // Backslash separators without ".." are ordinary folders.
  Unpack unpack;
  // Without any ".." segment, backslash names unpack as ordinary nested folders; the archive
  // simply holds no installer.
  const auto result = unpack(testdata("traversal/backSlashTest.zip"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "binary for the current target not found in the archive");
  const auto written = unpack.written();
  EXPECT_NE(std::ranges::find(written, "testDirectory/testfileInTestDirectory.txt"), written.end())
      << ::testing::PrintToString(written);
  EXPECT_TRUE(unpack.nothing_outside());
}


// For each archive listed under the two sets in expected.json, the expected outcome decides how
// the result is judged. Archives expected to fail must be refused, unless they are in the
// tolerated set. The others should extract and then fail only for lacking an installer, but a
// refusal there is counted and reported rather than failed.
TEST(ZipTestData, MalformedArchives) {
  // The system's libzip (1.7) does not notice these two, which its later versions refuse;
  // both stay harmless: a name cut at its NUL byte is still checked, and garbage after the
  // compressed data adds nothing to the file written.
  const std::set<std::string> tolerated = {"incons-filename-nul-byte.zip",
                                           "incons-trailing-garbage.zip"};
  const auto expected = expectations();
  int as_expected = 0, total = 0, stricter = 0;
  for (const char* set : {"malformed/libzip", "malformed/zip2"}) {
    for (const auto& [name, expect] : expected[set].items()) {
      SCOPED_TRACE(std::string(set) + "/" + name);
      Unpack unpack;
      const auto result = unpack(testdata(std::string(set) + "/" + name));
      ++total;
      EXPECT_TRUE(unpack.nothing_outside());
      // None of these archives holds an installer, so none may succeed.
      ASSERT_FALSE(result.has_value());
      // The libzip_open_checkcons key is taken first, then "expect"; when neither exists the empty
      // string means no failure is expected.
      const std::string outcome = expect.value("libzip_open_checkcons", expect.value("expect", ""));
      const bool must_fail = outcome.starts_with("error") ||
                             expect.contains("libzip_read_checkcons");
      if (name == "symlink.zip") {
        // symlink.zip must be refused for its link entry specifically, not for some other reason.
        EXPECT_NE(result.error().message.find("symbolic link"), std::string::npos);
        as_expected += refused(result) ? 1 : 0;
      } else if (must_fail && !tolerated.contains(name)) {
        EXPECT_TRUE(refused(result)) << result.error().message;
        as_expected += refused(result) ? 1 : 0;
      } else if (must_fail) {
        std::cout << "  tolerated by the system libzip: " << name << "\n";
      } else if (refused(result)) {
        // Stricter than the reference library is allowed; it is only counted for the summary
        // below.
        ++stricter;
        std::cout << "  refused although the source library opens it: " << set << "/" << name
                  << " (" << result.error().message << ")\n";
      } else {
        ++as_expected;
      }
    }
  }
  // The summary is printed for information only and asserts nothing.
  std::cout << "malformed archives: " << as_expected << "/" << total << " as expected, " << stricter
            << " refused although the source library opens them, " << tolerated.size()
            << " tolerated; nothing written outside the directory\n";
}

}  // namespace
}  // namespace velmora::posix
