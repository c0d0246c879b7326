/*
 * Tests LogFile. Each append writes one line of a fixed-width time stamp, the level and the
 * message. Parent folders are made on first write. When a line would push the file past its bound,
 * the current file moves to a single ".1" file. Oversized messages are cut, and an existing file
 * is continued, with its size counting towards the bound.
 */
#include "host/posix/log_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"

namespace velmora::posix {
namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LogFile, LinesCarryTimeAndLevelAndTheFilesStayBounded) {
  testing::TempDir dir;
  const auto file = dir.path() / "state" / "velmora" / "velmora.log";  // folders made on the first line
  constexpr std::size_t kMax = 2000;
  LogFile log(file, kMax);
  log.append(log::Level::warning, "first line");
  const std::string first = contents(file);
  EXPECT_TRUE(first.ends_with(" warning: first line\n")) << first;
  // Only the length is compared, against a sample line of the same shape, so the time stamp's
  // width is checked without depending on its value.
  EXPECT_EQ(first.size(), std::string("2026-01-01T00:00:00Z warning: first line\n").size());

  // Two hundred lines of roughly 40 bytes each far exceed 2000 bytes and force several rotations.
  // The ".1" left at the end therefore no longer holds the first line, so older files are not
  // kept.
  for (int i = 0; i < 200; ++i) log.append(log::Level::info, "message number " + std::to_string(i));
  const auto previous = std::filesystem::path(file.string() + ".1");
  ASSERT_TRUE(std::filesystem::exists(previous));
  EXPECT_LE(std::filesystem::file_size(file), kMax);
  EXPECT_LE(std::filesystem::file_size(previous), kMax);
  EXPECT_NE(contents(file).find("message number 199\n"), std::string::npos) << "the newest line is in the file";
  EXPECT_EQ(contents(previous).find("first line"), std::string::npos) << "only one old file is kept";

  // One huge message is cut, so that no line can take the file far past its bound.
  log.append(log::Level::error, std::string(100'000, 'x'));
  // The bound checked is kMaxLineBytes plus slack, not kMax, because the cut message alone may
  // fill a fresh file.
  EXPECT_LE(std::filesystem::file_size(file), kMaxLineBytes + 64);
}

TEST(LogFile, AnExistingFileIsContinuedAndCountsTowardsTheBound) {
  testing::TempDir dir;
  const auto file = dir.path() / "velmora.log";
  // The file starts at 1501 bytes (1500 '#' plus a newline). A 600-byte message plus its prefix
  // would pass 2000, so the file rotates first and ".1" holds exactly those 1501 bytes.
  std::ofstream(file) << std::string(1500, '#') << '\n';
  LogFile log(file, 2000);
  log.append(log::Level::info, std::string(600, 'n'));
  EXPECT_EQ(contents(file).find('#'), std::string::npos) << "the old text went to the previous file";
  EXPECT_EQ(contents(std::filesystem::path(file.string() + ".1")).size(), 1501u);
}

}  // namespace
}  // namespace velmora::posix
