/*
 * Tests the file sink of the log module. A message reaches the sink as its level and text. Each
 * registered secret is replaced by "[redacted]", and handled_failure arrives as a warning of
 * "context: error message". Line breaks become spaces, and nothing is delivered once the sink is
 * cleared.
 */
#include "core/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::log {
namespace {

TEST(Log, SinkGetsEveryMessageOnOneLineWithSecretsRedacted) {
  std::vector<std::pair<Level, std::string>> lines;
  // The sink captures `lines` by reference, so it is cleared before `lines` goes out of scope.
  set_file_sink([&](Level level, std::string_view message) { lines.emplace_back(level, std::string(message)); });
  add_secret("00112233445566778899aabbccddeeff");
  add_secret("");  // ignored: would otherwise match everywhere

  warning("header X: 00112233445566778899aabbccddeeff and again 00112233445566778899aabbccddeeff");
  handled_failure("saving the window state", Error{"No space left on device"});
  handled_failure("writing the autostart entry", Error{"Permission denied"});
  // Each \n and \r becomes one space, so the \r\n pair leaves two spaces in "two lines  here".
  error("two\nlines\r\nhere");
  set_file_sink({});
  // Logged after the sink was cleared, so it must not appear in `lines`.
  info("after the sink is gone");

  const std::vector<std::pair<Level, std::string>> expected = {
      {Level::warning, "header X: [redacted] and again [redacted]"},
      {Level::warning, "saving the window state: No space left on device"},
      {Level::warning, "writing the autostart entry: Permission denied"},
      {Level::error, "two lines  here"},
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace velmora::log
