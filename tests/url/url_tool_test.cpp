// velmora-url end to end: lines in on standard input, one JSON object out per line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes the text to a temporary file named by this process's id, runs the built tool through the
// shell with that file on standard input, and collects all of its output. The file is removed
// before the checks. A nonzero status, or a failed popen (status -1), fails the test, and each
// output line must parse as one JSON object.
std::vector<nlohmann::json> run_tool(const std::string& stdin_text) {
  const fs::path input =
      fs::temp_directory_path() / ("velmora-url-test-" + std::to_string(::getpid()));
  std::ofstream(input, std::ios::binary) << stdin_text;
  const std::string command =
      std::string("'") + VELMORA_BINARY_DIR + "/tools/velmora-url' < '" + input.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char chunk[4096];
  while (pipe != nullptr) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe);
    if (n == 0) break;
    output.append(chunk, n);
  }
  const int status = pipe != nullptr ? ::pclose(pipe) : -1;
  fs::remove(input);
  EXPECT_EQ(status, 0) << command;
  std::vector<nlohmann::json> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// A tab splits an input from its base. The first line comes back normalised: scheme and host
// lowercased, "./" and "b/.." dropped, and port 8443 kept because it is not https's default.
TEST(VelmoraUrlTool, PrintsOneObjectPerLine) {
  const auto lines = run_tool(
      "HTTPS://user:pw@Example.COM:8443/a/./b/../c?q=1#frag\n"
      "../d\thttps://h.example/a/b/c\n"
      "no scheme here\n");
  ASSERT_EQ(lines.size(), 3u);

  const nlohmann::json expected_first = {
      {"input", "HTTPS://user:pw@Example.COM:8443/a/./b/../c?q=1#frag"},
      {"base", nullptr},
      {"href", "https://user:pw@example.com:8443/a/c?q=1#frag"},
      {"origin", "https://example.com:8443"},
      {"protocol", "https:"},
      {"username", "user"},
      {"password", "pw"},
      {"host", "example.com:8443"},
      {"hostname", "example.com"},
      {"port", "8443"},
      {"pathname", "/a/c"},
      {"search", "?q=1"},
      {"hash", "#frag"},
  };
  EXPECT_EQ(lines[0], expected_first);

  EXPECT_EQ(lines[1]["input"], "../d");
  EXPECT_EQ(lines[1]["base"], "https://h.example/a/b/c");
  EXPECT_EQ(lines[1]["href"], "https://h.example/a/d");

  // This compares the whole object, so a failure must carry only the input, a null base and the
  // flag, with no accessor members.
  const nlohmann::json expected_failure = {
      {"input", "no scheme here"}, {"base", nullptr}, {"failure", true}};
  EXPECT_EQ(lines[2], expected_failure);
}

}  // namespace
