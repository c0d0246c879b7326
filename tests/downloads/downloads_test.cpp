// Download file names: what a hostile or odd suggestion becomes, and the numbered names
// that keep a download from overwriting a file.
#include <gtest/gtest.h>

#include "core/downloads.hpp"

namespace velmora::downloads {
namespace {

// Path separators become underscores, then leading dots and spaces and trailing spaces are
// stripped: ../../.bashrc becomes .._.._.bashrc, then _.._.bashrc. Control characters, C1
// included, and bytes that are not valid UTF-8 are dropped. An empty result becomes download.
TEST(SafeFileName, OneHarmlessNameFromAnySuggestion) {
  const struct {
    const char* why;
    std::string suggested;
    std::string expected;
  } rows[] = {
      {"plain", "report.pdf", "report.pdf"},
      {"climbs out and hides", "../../.bashrc", "_.._.bashrc"},
      {"absolute path", "/etc/passwd", "_etc_passwd"},
      {"backslashes", "..\\..\\boot.ini", "_.._boot.ini"},
      {"only dots", "..", "download"},
      {"hidden", ".profile", "profile"},
      {"leading spaces and dots", " . .x", "x"},
      {"trailing spaces", "notes.txt  ", "notes.txt"},
      {"control characters", std::string("a\x01\nb\tc\x7f.txt"), "abc.txt"},
      {"C1 control", "a\xc2\x85" "b", "ab"},
      {"not UTF-8", "caf\xe9.txt", "caf.txt"},
      {"overlong slash", "a\xc0\xaf" "b", "ab"},
      {"unicode kept", "Bericht für März.pdf", "Bericht für März.pdf"},
      {"empty", "", "download"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(safe_file_name(row.suggested), row.expected);
  }
}

TEST(SafeFileName, LongNamesKeepTheirExtensionAndWholeCharacters) {
  std::string long_name;
  for (int i = 0; i < 150; ++i) long_name += "ä";  // 300 bytes
  const std::string safe = safe_file_name(long_name + ".pdf");
  // 150 two-byte characters plus .pdf make 304 bytes. The cut to at most 200 falls in the stem on
  // a character boundary and keeps the extension, and a second pass changing nothing shows that no
  // half character was left.
  EXPECT_LE(safe.size(), 200u);
  EXPECT_TRUE(safe.ends_with("ä.pdf"));
  EXPECT_EQ(safe_file_name(safe), safe);  // still valid UTF-8, nothing more to drop
}

// The count goes before the last dot only; a name without one, or with a long suffix like the one
// below, gets it at the end. Count 0 leaves the name as it is, and partial_name appends .part to
// the whole name.
TEST(NumberedName, CountBeforeTheExtension) {
  EXPECT_EQ(numbered_name("report.pdf", 0), "report.pdf");
  EXPECT_EQ(numbered_name("report.pdf", 1), "report (1).pdf");
  EXPECT_EQ(numbered_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_name("notes", 3), "notes (3)");
  EXPECT_EQ(numbered_name("x.averyveryverylongextension", 1), "x.averyveryverylongextension (1)");
  EXPECT_EQ(partial_name("report (1).pdf"), "report (1).pdf.part");
}

}  // namespace
}  // namespace velmora::downloads
