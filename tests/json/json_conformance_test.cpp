// JSONTestSuite (test_parsing/): every n_ file must be refused and every y_ file accepted,
// except the two y_ files with a repeated member name, which our policy refuses. What the
// i_ (implementation-defined) files do is printed for the record.
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

namespace velmora::json {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so the suite's raw bytes reach the parser unchanged, with no newline
// translation.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Looks only at the top level of the data folder. It keeps names with both the prefix and the
// ".json" ending, then sorts them, because directory order is unspecified and the failure list and
// printed counts should come out the same on every run.
std::vector<fs::path> files_with_prefix(const std::string& prefix) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(VELMORA_TESTDATA_DIR) / "json")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".json")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(JsonTestSuite, RejectsEveryNFile) {
  auto files = files_with_prefix("n_");
  // Guards against a wrong or empty data folder: with zero files the loop would pass vacuously.
  ASSERT_GT(files.size(), 150u);
  int passed = 0;
  for (const auto& file : files) {
    // An n_ file passes only when parse_strict returns no value.
    if (!parse_strict(read_file(file)).has_value()) {
      ++passed;
    } else {
      // ADD_FAILURE records the failure but lets the loop go on, so one run names every accepted
      // file.
      ADD_FAILURE() << "accepted " << file.filename();
    }
  }
  std::cout << "n_ files rejected: " << passed << "/" << files.size() << "\n";
}

TEST(JsonTestSuite, AcceptsEveryYFileButDuplicateMembers) {
  const std::set<std::string> duplicates = {"y_object_duplicated_key.json",
                                            "y_object_duplicated_key_and_value.json"};
  auto files = files_with_prefix("y_");
  ASSERT_GT(files.size(), 90u);
  int passed = 0;
  for (const auto& file : files) {
    // True only for the two files named above; every other y_ file is expected to parse.
    const bool refuse = duplicates.contains(file.filename().string());
    auto parsed = parse_strict(read_file(file));
    // A file passes when the parse outcome differs from `refuse`. An ordinary file (refuse false)
    // passes if parsed, and a duplicate-member file (refuse true) passes if refused.
    if (parsed.has_value() != refuse) {
      ++passed;
    } else {
      // A wrongly refused file shows the parser's own error message; a wrongly accepted duplicate
      // file just shows "accepted".
      ADD_FAILURE() << file.filename() << ": "
                    << (parsed ? "accepted" : parsed.error().message);
    }
  }
  std::cout << "y_ files as expected: " << passed << "/" << files.size()
            << " (the 2 duplicate-member files refused by policy)\n";
}

TEST(JsonTestSuite, ReportsIFiles) {
  auto files = files_with_prefix("i_");
  ASSERT_GT(files.size(), 30u);
  int accepted = 0;
  for (const auto& file : files) {
    auto parsed = parse_strict(read_file(file));
    // The bool converts to 0 or 1, counting accepted files.
    accepted += parsed.has_value();
    // Outcomes are only printed, never asserted; only the file-count guard can fail this test.
    std::cout << (parsed ? "accepted " : "refused  ") << file.filename().string()
              << (parsed ? "" : ": " + parsed.error().message) << "\n";
  }
  std::cout << "i_ files accepted: " << accepted << "/" << files.size() << "\n";
}

}  // namespace
}  // namespace velmora::json
