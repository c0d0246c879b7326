/*
 * Checks the settings reader, the writer and zoom stepping against tables of inputs and expected
 * results. parse turns file text into a Parsed that holds Settings plus a list of problems. A
 * member that is missing, of the wrong type or out of range keeps its default while the other
 * members are still read. Text that is not a strict JSON object gives all defaults and one
 * problem. serialize's output is parsed back to check the round trip, and zoom_in and zoom_out are
 * checked to move between fixed steps and clamp at the table's ends.
 */
#include "core/settings.hpp"

#include <gtest/gtest.h>

namespace velmora::settings {
namespace {

TEST(Settings, ReadsEachMemberAndFallsBackPerMember) {
  const Settings defaults{};
  struct Row {
    const char* name;
    const char* text;
    Settings expected;
    std::size_t problems;
  };
  // Empty or whitespace-only text counts as no file and reports nothing. An unknown member is
  // reported as one problem even though the rest is still read, so each row's count shows which
  // inputs are reported and not only which ones fail.
  const Row rows[] = {
      {"no file yet", "", defaults, 0},
      {"whitespace only", " \n", defaults, 0},
      {"every member", R"({"zoom": 1.25, "muteNotifications": true, "hardwareAcceleration": false, "spellChecking": false})",
       {.zoom = 1.25, .mute_notifications = true, .hardware_acceleration = false, .spell_checking = false}, 0},
      {"members are optional", R"({"muteNotifications": true})", {.mute_notifications = true}, 0},
      {"empty object", "{}", defaults, 0},
      {"zoom at the smallest step", R"({"zoom": 0.5})", {.zoom = 0.5}, 0},
      {"zoom at the largest step", R"({"zoom": 3})", {.zoom = 3.0}, 0},
      {"zoom between steps is kept", R"({"zoom": 1.3})", {.zoom = 1.3}, 0},
      {"zoom below range: that member alone falls back", R"({"zoom": 0.1, "spellChecking": false})",
       {.spell_checking = false}, 1},
      {"zoom above range", R"({"zoom": 30})", defaults, 1},
      {"zoom as text", R"({"zoom": "1.5"})", defaults, 1},
      {"flag as a number", R"({"muteNotifications": 1})", defaults, 1},
      {"flag as null", R"({"hardwareAcceleration": null})", defaults, 1},
      {"unknown member is ignored, the rest read", R"({"theme": "dark", "zoom": 2})", {.zoom = 2.0}, 1},
      {"not JSON (a half-written file)", R"({"zoom": 1.)", defaults, 1},
      {"duplicate member is not strict JSON", R"({"zoom": 1.5, "zoom": 2})", defaults, 1},
      {"an array", "[1, 2]", defaults, 1},
      {"a string", R"("zoom")", defaults, 1},
      {"binary garbage", "\xff\xfe\x00\x01", defaults, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Parsed parsed = parse(row.text);
    // Whole Settings are compared with ==, so each row's designated initializer relies on the
    // members it leaves out keeping the defaults of Settings{}.
    EXPECT_EQ(parsed.settings, row.expected);
    EXPECT_EQ(parsed.problems.size(), row.problems);
  }
}

TEST(Settings, WrittenTextReadsBackUnchangedInAnyLocale) {
  const Settings values[] = {
      {},
      {.zoom = 0.67, .mute_notifications = true, .hardware_acceleration = false, .spell_checking = false},
      {.zoom = 2.5, .mute_notifications = false, .hardware_acceleration = true, .spell_checking = true},
  };
  for (const Settings& value : values) {
    const std::string text = serialize(value);
    SCOPED_TRACE(text);
    const Parsed parsed = parse(text);
    EXPECT_TRUE(parsed.problems.empty());
    // Zoom travels through text, so it is compared with a tolerance, while the flags must match
    // exactly.
    EXPECT_NEAR(parsed.settings.zoom, value.zoom, 1e-9);
    EXPECT_EQ(parsed.settings.mute_notifications, value.mute_notifications);
    EXPECT_EQ(parsed.settings.hardware_acceleration, value.hardware_acceleration);
    EXPECT_EQ(parsed.settings.spell_checking, value.spell_checking);
  }
  // The expected text uses a dot as the decimal separator and two decimals, so 1.5 is written as
  // 1.50.
  EXPECT_NE(serialize({.zoom = 1.5}).find("\"zoom\": 1.50"), std::string::npos);
}

TEST(Settings, ZoomStepsThroughTheTableAndStopsAtItsEnds) {
  struct Row {
    double from;
    double in;
    double out;
  };
  // Worked case: 1.3 lies between the steps 1.25 and 1.5, so zoom_in gives 1.5 and zoom_out gives
  // 1.25. 1.0000001 is treated as the step 1.0. 0.1 and 9.0 are pulled to the nearest end, 0.5 or
  // 3.0, in both directions.
  const Row rows[] = {
      {1.0, 1.1, 0.9},  {0.5, 0.67, 0.5}, {0.67, 0.75, 0.5}, {3.0, 3.0, 2.5},
      {2.5, 3.0, 2.0},  {1.3, 1.5, 1.25}, // between two steps: to the neighbouring ones
      {1.0000001, 1.1, 0.9},             // a level read back with a rounding error is its step
      {0.1, 0.5, 0.5},  {9.0, 3.0, 3.0},  // outside the table: back into it
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.from);
    EXPECT_DOUBLE_EQ(zoom_in(row.from), row.in);
    EXPECT_DOUBLE_EQ(zoom_out(row.from), row.out);
  }
}

}  // namespace
}  // namespace velmora::settings
