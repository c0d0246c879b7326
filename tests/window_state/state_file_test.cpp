// The window-state file on disk: where it lives, loading, and saves that replace it whole
// even when the saving process dies or the disk fills up half-way.
#include "host/posix/state_file.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace velmora::posix {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::ScopedEnv;
using window_state::StateTable;
using window_state::WindowState;

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(StateFile, LivesInTheConfigurationDirectory) {
  TempDir home;
  ScopedEnv home_env("HOME", home.path().c_str());
  {
    ScopedEnv config("XDG_CONFIG_HOME", (home / "cfg").c_str());
    EXPECT_EQ(window_state_path(), home / "cfg/com.velmora.desktop/.window-state.json");
  }
  // Unset, empty or relative values are ignored in favour of ~/.config.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    ScopedEnv config("XDG_CONFIG_HOME", value);
    EXPECT_EQ(window_state_path(), home / ".config/com.velmora.desktop/.window-state.json");
  }
}

TEST(StateFile, LoadGivesAnEmptyTableForMissingUnreadableOrMalformedFiles) {
  TempDir dir;
  EXPECT_TRUE(load_window_state(dir / "missing.json").empty());
  EXPECT_TRUE(load_window_state(dir.path()).empty());  // a directory, not a file
  write_text(dir / "bad.json", "{\"main\": {\"width\": 1}}");
  EXPECT_TRUE(load_window_state(dir / "bad.json").empty());
}

TEST(StateFile, SaveCreatesTheDirectoryAndReplacesTheFileWhole) {
  TempDir dir;
  const fs::path file = dir / "a/b/.window-state.json";
  const StateTable first{{"main", WindowState{.width = 10, .height = 20}}};
  const StateTable second{{"main", WindowState{.width = 30, .height = 40, .maximized = true}}};
  ASSERT_TRUE(replace_file_atomically(file, window_state::to_file_text(first)).has_value());
  EXPECT_EQ(load_window_state(file), first);
  ASSERT_TRUE(replace_file_atomically(file, window_state::to_file_text(second)).has_value());
  EXPECT_EQ(load_window_state(file), second);
  // Nothing but the file itself is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  struct stat info{};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Two tables of very different lengths, so that a torn write could not parse as either.
StateTable big_table(std::uint32_t seed) {
  StateTable table;
  for (std::uint32_t i = 0; i < 400 + seed * 300; ++i) {
    table.emplace("window-" + std::to_string(i), WindowState{.width = seed, .height = i});
  }
  return table;
}

TEST(StateFile, AProcessKilledDuringASaveLeavesACompleteFile) {
  TempDir dir;
  const fs::path file = dir / ".window-state.json";
  const StateTable tables[2] = {big_table(1), big_table(2)};
  const std::string texts[2] = {window_state::to_file_text(tables[0]),
                                window_state::to_file_text(tables[1])};
  ASSERT_TRUE(replace_file_atomically(file, texts[0]).has_value());

  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (std::uint64_t i = 0;; ++i) (void)replace_file_atomically(file, texts[i % 2]);
    }
    // Let the child get well into its saves, at a different point each round.
    ::usleep(20'000 + round * 7'000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto text = read_whole_file(file);
    ASSERT_TRUE(text.has_value());
    auto table = window_state::parse_file_text(*text);
    ASSERT_TRUE(table.has_value()) << table.error().message;
    EXPECT_TRUE(*table == tables[0] || *table == tables[1]);
  }
}

TEST(StateFile, AFullDiskLeavesThePreviousFileAndNoTemporaryFile) {
  TempDir dir;
  const fs::path file = dir / ".window-state.json";
  const std::string previous = window_state::to_file_text(big_table(0));
  ASSERT_TRUE(replace_file_atomically(file, previous).has_value());

  // A file-size limit makes the write fail the way a full disk does, without privileges.
  // It is set in a child so that this process keeps its own limits.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{.rlim_cur = 4096, .rlim_max = 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto result = replace_file_atomically(file, window_state::to_file_text(big_table(3)));
    ::_exit(result.has_value() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save should have reported the failed write";
  EXPECT_EQ(read_whole_file(file).value_or(""), previous);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(StateFile, WriterForTheServiceUsesTheConfigurationDirectory) {
  TempDir dir;
  ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
  const StateTable table{{"main", WindowState{.width = 5, .height = 6}}};
  ASSERT_TRUE(write_window_state(window_state::to_file_text(table)).has_value());
  EXPECT_EQ(load_window_state(), table);
}

}  // namespace
}  // namespace velmora::posix
