// An update's installer on disk: the temporary directory with its collision loop, and the
// installer file written whole and never over anything already there.
#include "host/posix/installer_files.hpp"

#include <gtest/gtest.h>

#include "support/test_zip.hpp"

namespace velmora::posix {
namespace {

namespace fs = std::filesystem;
using installer::InstallSettings;
using installer::RandomChar;
using installer::system_random_char;

// Tests the POSIX helpers that put an update's installer on disk. create_temp_directory builds a
// name from a supplied RandomChar source, tries again whenever any entry of that name exists, and
// gives up after a fixed number of attempts. write_installer_file creates the file new and marks
// it executable. The tests script the character source to force collisions and count how many
// characters are drawn. They also plant directories, plain files and symbolic links to check that
// nothing already there is reused or followed.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

InstallSettings settings_with(std::vector<std::string> program_args) {
  return {.product_name = "Velmora", .version = "2.0.3", .program_args = std::move(program_args)};
}

TEST(InstallerTempDirectory, FreshNameInsideTheParentWithCollisionLoop) {
  testing::TempDir tmp;
  const auto s = settings_with({});
  // The first two names drawn are taken (a directory and a plain file); the third is free.
  const std::string names = "AAAAAABBBBBBCCCCCC";
  std::size_t at = 0;
  // Each attempt draws six characters, so this 18-character cycle yields AAAAAA, then BBBBBB, then
  // CCCCCC; the modulo keeps the index inside the string if more were ever drawn.
  const RandomChar scripted = [&] { return names[at++ % names.size()]; };
  fs::create_directory(tmp.path() / "Velmora-2.0.3-updater-AAAAAA");
  testing::write_bytes(tmp.path() / "Velmora-2.0.3-updater-BBBBBB", "x");

  const auto dir = create_temp_directory(tmp.path(), s, scripted);
  ASSERT_TRUE(dir.has_value()) << dir.error().message;
  EXPECT_EQ(*dir, tmp.path() / "Velmora-2.0.3-updater-CCCCCC");
  EXPECT_TRUE(fs::is_directory(*dir));
  EXPECT_TRUE(fs::is_empty(*dir));
  // Three attempts of six draws each make 18, which shows that no character was drawn after the
  // free name was found.
  EXPECT_EQ(at, 18u);
}

TEST(InstallerTempDirectory, GivesUpAfter65536Collisions) {
  testing::TempDir tmp;
  fs::create_directory(tmp.path() / "Velmora-2.0.3-updater-zzzzzz");
  std::size_t draws = 0;
  // A source that always returns 'z' makes every attempt produce the same taken name, so the loop
  // must run to its limit.
  const auto dir = create_temp_directory(tmp.path(), settings_with({}), [&] { ++draws; return 'z'; });
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().message, "too many temporary files exist");
  // 65536 attempts times six characters per name; changing either the attempt limit or the name
  // length changes this count.
  EXPECT_EQ(draws, 65536u * 6);
}

TEST(InstallerTempDirectory, RelativeParentIsMadeAbsolute) {
  testing::TempDir tmp;
  const auto old = fs::current_path();
  fs::create_directory(tmp.path() / "sub");
  // The working directory is shared by the whole process, so it is put back straight after the
  // call and before any assertion can return early.
  fs::current_path(tmp.path());
  const auto dir = create_temp_directory("sub", settings_with({}), system_random_char());
  fs::current_path(old);
  ASSERT_TRUE(dir.has_value()) << dir.error().message;
  EXPECT_TRUE(dir->is_absolute());
  EXPECT_TRUE(fs::equivalent(dir->parent_path(), tmp.path() / "sub"));
}

TEST(InstallerTempDirectory, RefusesAVersionThatWouldNameAnotherPath) {
  testing::TempDir tmp;
  for (const char* version : {"../../x", "a/b", "a\\b"}) {
    SCOPED_TRACE(version);
    InstallSettings s = settings_with({});
    s.version = version;
    EXPECT_FALSE(create_temp_directory(tmp.path(), s, system_random_char()).has_value());
  }
  // Each refused version left neither a directory nor a file behind.
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(InstallerFile, WrittenWholeExecutableAndNeverOverAnExistingOne) {
  testing::TempDir tmp;
  const std::string content = "MZ" + std::string(100000, '\x7f');
  const auto path = write_installer_file(tmp.path(), "V-installer.exe", bytes(content));
  ASSERT_TRUE(path.has_value()) << path.error().message;
  EXPECT_EQ(testing::read_bytes(*path), bytes(content));
  EXPECT_NE(fs::status(*path).permissions() & fs::perms::owner_exec, fs::perms::none);

  // A link planted under the name is not followed.
  fs::create_symlink(tmp.path() / "elsewhere", tmp.path() / "planted.exe");
  EXPECT_FALSE(write_installer_file(tmp.path(), "planted.exe", bytes("MZ")).has_value());
  // The link's target still does not exist, so the write did not go through the planted link.
  EXPECT_FALSE(fs::exists(tmp.path() / "elsewhere"));
  // A second write to the name just created fails instead of replacing the first file.
  EXPECT_FALSE(write_installer_file(tmp.path(), "V-installer.exe", bytes("MZ")).has_value());
}

}  // namespace
}  // namespace velmora::posix
