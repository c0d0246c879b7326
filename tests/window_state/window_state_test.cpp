// The window-state table: the file format both ways, the restore decision over monitor
// lists, capture and update from a window, and the table's tracking and saving.
#include "core/window_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace velmora::window_state {
namespace {

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(VELMORA_FIXTURES_DIR) + "/window_state/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const StateTable kTwoWindows{
    {"main", {.width = 1280, .height = 800, .x = 0, .y = 0, .prev_x = 140, .prev_y = 96,
              .maximized = true, .visible = true, .decorated = true, .fullscreen = false}},
    {"other", {.width = 4294967295u, .height = 1, .x = -1920, .y = INT32_MIN,
               .prev_x = INT32_MAX, .prev_y = -5, .maximized = false, .visible = false,
               .decorated = false, .fullscreen = true}},
};

TEST(WindowStateFile, WritesAndReadsTheExactFormat) {
  const std::string expected = read_fixture("two_windows.json");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(to_file_text(kTwoWindows), expected);
  auto parsed = parse_file_text(expected);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(*parsed, kTwoWindows);
}

TEST(WindowStateFile, EmptyTableIsAnEmptyObjectAndReadsBack) {
  EXPECT_EQ(to_file_text({}), "{}");
  auto parsed = parse_file_text("{}");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->empty());
}

// One entry as the program writes it, with `fields` standing for its ten members.
std::string file_with_entry(const std::string& fields) {
  return "{\"main\": {" + fields + "}}";
}
const std::string kWidth = "\"width\": 800, ";
const std::string kRest =
    "\"height\": 600, \"x\": 10, \"y\": 20, \"prev_x\": 0, \"prev_y\": 0, "
    "\"maximized\": false, \"visible\": true, \"decorated\": true";
const std::string kFullscreen = ", \"fullscreen\": false";

TEST(WindowStateFile, MembersBeyondTheTenAreSkipped) {
  auto parsed = parse_file_text(
      file_with_entry("\"theme\": \"dark\", " + kWidth + kRest + kFullscreen + ", \"tabs\": [1, {}]"));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  ASSERT_EQ(parsed->size(), 1u);
  EXPECT_EQ(parsed->at("main").width, 800u);
  EXPECT_EQ(parsed->at("main").y, 20);
}

struct MalformedCase {
  const char* name;
  std::string text;
};

class MalformedFile : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFile, MakesTheWholeFileUnreadable) {
  EXPECT_FALSE(parse_file_text(GetParam().text).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MalformedFile,
    ::testing::ValuesIn(std::vector<MalformedCase>{
        // Every one of the ten fields is required.
        {"MissingFullscreen", file_with_entry(kWidth + kRest)},
        {"MissingWidth", file_with_entry(kRest + kFullscreen)},
        // A repeated member is ambiguous, whichever copy would win.
        {"RepeatedMember", file_with_entry(kWidth + kWidth + kRest + kFullscreen)},
        {"RepeatedLabel", "{\"main\": {" + kWidth + kRest + kFullscreen + "}, \"main\": {" +
                              kWidth + kRest + kFullscreen + "}}"},
        // Sizes are unsigned 32-bit, positions signed 32-bit.
        {"NegativeWidth", file_with_entry("\"width\": -1, " + kRest + kFullscreen)},
        {"WidthTwoToThe32", file_with_entry("\"width\": 4294967296, " + kRest + kFullscreen)},
        {"FractionalWidth", file_with_entry("\"width\": 800.5, " + kRest + kFullscreen)},
        {"XBeyondI32", file_with_entry(kWidth + kRest + kFullscreen + ", \"x\": 2147483648")},
        // Types are exact: no numbers from strings, no booleans from numbers.
        {"StringForNumber", file_with_entry("\"width\": \"800\", " + kRest + kFullscreen)},
        {"NumberForBoolean", file_with_entry(kWidth + kRest + ", \"fullscreen\": 0")},
        {"NullForBoolean", file_with_entry(kWidth + kRest + ", \"fullscreen\": null")},
        // One good entry does not save a file with a bad one.
        {"SecondEntryBad", "{\"a\": {" + kWidth + kRest + kFullscreen + "}, \"b\": {" + kRest +
                               "}}"},
        {"EntryNotAnObject", "{\"main\": [800, 600]}"},
        {"TopLevelArray", "[{" + kWidth + kRest + kFullscreen + "}]"},
        {"NotJson", "{\"main\": {" + kWidth},
        {"Empty", ""},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// Two screens side by side: 1920×1080 at the origin and 1280×1024 to its right.
const std::vector<Monitor> kTwoScreens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

struct RestoreCase {
  const char* name;
  WindowState entry;
  std::vector<Monitor> monitors;
  std::optional<Point> expected_position;
};

class RestorePosition : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestorePosition, AppliesThePositionOnlyOnACurrentMonitor) {
  const RestoreCase& row = GetParam();
  const RestorePlan plan = plan_restore(row.entry, kProgramSelection, row.monitors);
  EXPECT_EQ(plan.outer_position, row.expected_position);
  // Size, maximised and full screen are applied whether or not the position is.
  EXPECT_EQ(plan.inner_size, (Size{row.entry.width, row.entry.height}));
  EXPECT_EQ(plan.maximize, row.entry.maximized);
  EXPECT_EQ(plan.fullscreen, row.entry.fullscreen);
  // Visibility and decorations are not in the program's selection.
  EXPECT_FALSE(plan.show_and_focus);
  EXPECT_FALSE(plan.decorated.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RestorePosition,
    ::testing::ValuesIn(std::vector<RestoreCase>{
        {"OnFirstScreen", {.width = 800, .height = 600, .x = 100, .y = 50}, kTwoScreens,
         Point{100, 50}},
        {"OnSecondScreen", {.width = 800, .height = 600, .x = 2000, .y = 100}, kTwoScreens,
         Point{2000, 100}},
        // The screen it was on has been unplugged: leave the place to the system.
        {"OnNoScreen", {.width = 800, .height = 600, .x = 3300, .y = 100}, kTwoScreens,
         std::nullopt},
        {"NoScreensAtAll", {.width = 800, .height = 600, .x = 10, .y = 10}, {}, std::nullopt},
        // Only the bottom-right corner is on a screen: one corner is enough.
        {"OneCornerOnScreen", {.width = 800, .height = 600, .x = -790, .y = -590}, kTwoScreens,
         Point{-790, -590}},
        // A screen's right and bottom edges are outside it.
        {"OnTheScreensRightEdge", {.width = 100, .height = 100, .x = 3200, .y = 0},
         kTwoScreens, std::nullopt},
        {"EndsJustBeforeTheScreen", {.width = 100, .height = 100, .x = -101, .y = -101},
         {{0, 0, 1920, 1080}}, std::nullopt},
        {"CornerOnTheScreensOrigin", {.width = 100, .height = 100, .x = -100, .y = -100},
         {{0, 0, 1920, 1080}}, Point{-100, -100}},
        {"ScreenLeftOfOrigin", {.width = 800, .height = 600, .x = -1500, .y = 200},
         {{-1920, 0, 1920, 1080}}, Point{-1500, 200}},
        // A maximised window goes back to where it was before the maximise.
        {"MaximisedUsesPrevious",
         {.width = 800, .height = 600, .x = 1920, .y = 0, .prev_x = 300, .prev_y = 200,
          .maximized = true},
         kTwoScreens, Point{300, 200}},
        {"MaximisedPreviousOnNoScreen",
         {.width = 800, .height = 600, .x = 0, .y = 0, .prev_x = 5000, .prev_y = 5000,
          .maximized = true},
         kTwoScreens, std::nullopt},
        // The right edge lies far beyond every screen; computed in 32 bits it would wrap
        // round to x = 300, on the first screen.
        {"RightEdgeDoesNotWrap", {.width = 4294964296u, .height = 600, .x = 3300, .y = 100},
         kTwoScreens, std::nullopt},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestorePlanning, FollowsTheSelectionBits) {
  const WindowState entry{.width = 640, .height = 480, .x = 5, .y = 5, .maximized = true,
                          .visible = true, .decorated = false, .fullscreen = true};
  const RestorePlan size_only = plan_restore(entry, kSize, kTwoScreens);
  EXPECT_EQ(size_only, (RestorePlan{.inner_size = Size{640, 480}}));

  const RestorePlan all = plan_restore(entry, 0x3F, kTwoScreens);
  EXPECT_EQ(all.decorated, false);
  EXPECT_TRUE(all.show_and_focus);
  EXPECT_TRUE(all.maximize);
  EXPECT_EQ(all.fullscreen, true);
}

TEST(Capture, StartsFromTheDefaultEntryAndTakesOnlySelectedProperties) {
  const WindowSnapshot window{.inner_width = 1024, .inner_height = 700, .outer_x = -20,
                              .outer_y = 30, .maximized = true, .minimized = false,
                              .visible = false, .decorated = false, .fullscreen = true};
  EXPECT_EQ(capture(window, kProgramSelection),
            (WindowState{.width = 1024, .height = 700, .x = -20, .y = 30, .maximized = true,
                         .visible = true, .decorated = true, .fullscreen = true}));
  EXPECT_EQ(capture(window, kPosition), (WindowState{.x = -20, .y = 30}));
  // Wayland: no position to take; the default's stays.
  WindowSnapshot placeless = window;
  placeless.position_known = false;
  EXPECT_EQ(capture(placeless, kPosition), WindowState{});
}

TEST(FirstStart, TheSizeFitsTheWorkAreaWithoutFillingIt) {
  struct Row {
    const char* name;
    Size work_area;
    Size expected;
  };
  const Size wanted{1280, 832};
  const Size minimum{360, 512};
  const std::vector<Row> rows{
      {"RoomyScreenKeepsTheSize", {1920, 1052}, wanted},
      // 13-inch panel at scale 2 under a 32-pixel top bar: fits, and covers at most three
      // quarters, below the share a compositor maximises by itself.
      {"SmallScreenShrinksWithTheProportions", {1280, 768}, {1065, 692}},
      // Fits as it is, but covers 85 %: mutter would maximise it.
      {"AlmostFilledScreenShrinks", {1440, 868}, {1200, 780}},
      {"NarrowScreen", {800, 1200}, {800, 520}},
      {"NeverBelowTheMinimum", {400, 500}, {400, 512}},
      {"UnknownWorkArea", {0, 0}, wanted},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Size size = first_start_size(wanted, row.work_area, minimum);
    EXPECT_EQ(size, row.expected);
    if (row.work_area.width >= minimum.width && row.work_area.height >= minimum.height && row.work_area.width > 0) {
      EXPECT_LE(double(size.width) * size.height, kFirstStartShare * row.work_area.width * row.work_area.height + 1);
    }
  }
}

TEST(Update, KeepsTheNormalPlacementWhileMaximisedMinimisedOrZeroSized) {
  const WindowState saved{.width = 800, .height = 600, .x = 100, .y = 100, .prev_x = 7,
                          .prev_y = 8};
  struct Row {
    const char* name;
    WindowSnapshot window;
    WindowState expected;
  };
  const std::vector<Row> rows{
      {"Normal",
       {.inner_width = 900, .inner_height = 650, .outer_x = 40, .outer_y = 60},
       {.width = 900, .height = 650, .x = 40, .y = 60, .prev_x = 7, .prev_y = 8}},
      {"Maximised",
       {.inner_width = 1920, .inner_height = 1048, .outer_x = 0, .outer_y = 0, .maximized = true},
       {.width = 800, .height = 600, .x = 100, .y = 100, .prev_x = 7, .prev_y = 8,
        .maximized = true}},
      // An iconified window reports the icon's frame; keep the size from before.
      {"Minimised",
       {.inner_width = 160, .inner_height = 30, .outer_x = -32000, .outer_y = -32000,
        .minimized = true},
       saved},
      {"ZeroSize",
       {.inner_width = 0, .inner_height = 650, .outer_x = 40, .outer_y = 60},
       {.width = 800, .height = 600, .x = 40, .y = 60, .prev_x = 7, .prev_y = 8}},
      {"FullScreen",
       {.inner_width = 1920, .inner_height = 1080, .outer_x = 0, .outer_y = 0, .fullscreen = true},
       {.width = 1920, .height = 1080, .x = 0, .y = 0, .prev_x = 7, .prev_y = 8,
        .fullscreen = true}},
      // Wayland reports 0, 0 for every window: the saved place (from an X11 session of the
      // same profile, say) stays, the size is taken.
      {"NoPositions",
       {.inner_width = 900, .inner_height = 650, .outer_x = 0, .outer_y = 0, .position_known = false},
       {.width = 900, .height = 650, .x = 100, .y = 100, .prev_x = 7, .prev_y = 8}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WindowState entry = saved;
    update_from_window(entry, row.window, kProgramSelection);
    EXPECT_EQ(entry, row.expected);
  }
}

TEST(WindowStateTable, RestoresASavedEntryAndCapturesWhenThereIsNone) {
  WindowStateTable table({{"main", {.width = 800, .height = 600, .x = 10, .y = 20}},
                          {"blank", kDefaultEntry}});
  const WindowSnapshot fresh{.inner_width = 1100, .inner_height = 720, .outer_x = 300,
                             .outer_y = 200};
  std::vector<RestorePlan> applied;
  auto apply = [&](const RestorePlan& plan) { applied.push_back(plan); };

  EXPECT_TRUE(table.restore("main", kProgramSelection, fresh, kTwoScreens, apply));
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].outer_position, (Point{10, 20}));
  EXPECT_EQ(table.entry("main")->width, 800u);

  // A default entry counts as nothing saved: the window's own state replaces it.
  EXPECT_FALSE(table.restore("blank", kProgramSelection, fresh, kTwoScreens, apply));
  EXPECT_FALSE(table.restore("new", kProgramSelection, fresh, kTwoScreens, apply));
  EXPECT_EQ(applied.size(), 1u);
  EXPECT_EQ(table.entry("blank"), capture(fresh, kProgramSelection));
  EXPECT_EQ(table.entry("new"), capture(fresh, kProgramSelection));
}

TEST(WindowStateTable, IgnoresMovesDuringARestoreAndWhileMinimised) {
  WindowStateTable table({{"main", {.width = 800, .height = 600, .x = 10, .y = 20}}});
  // The window system reports the restore's own move while the restore still runs, from
  // inside the request on this thread or from another thread.
  table.restore("main", kProgramSelection, {}, kTwoScreens, [&](const RestorePlan&) {
    table.on_moved("main", kProgramSelection, 400, 400, false);
    std::thread([&] { table.on_moved("main", kProgramSelection, 500, 500, false); }).join();
  });
  EXPECT_EQ(table.entry("main")->x, 10);

  table.on_moved("main", kProgramSelection, -32000, -32000, true);
  table.on_moved("main", kSize, 600, 600, false);
  table.on_moved("unknown", kProgramSelection, 1, 1, false);
  EXPECT_EQ(table.entry("main"), (WindowState{.width = 800, .height = 600, .x = 10, .y = 20}));
  EXPECT_FALSE(table.entry("unknown").has_value());
}

// Maximise, hide to the tray, quit, start again: the window opens maximised and
// un-maximising returns it to where it was before.
TEST(WindowStateTable, MaximisedWindowReturnsToItsPlaceBeforeTheMaximise) {
  WindowStateTable first_run;
  const WindowSnapshot placed{.inner_width = 900, .inner_height = 640, .outer_x = 250,
                              .outer_y = 120};
  first_run.restore("main", kProgramSelection, placed, kTwoScreens, [](const RestorePlan&) {
    FAIL() << "nothing to restore on a first run";
  });
  // Maximising moves the frame to the screen's corner (reported twice, as some window
  // managers do); the tracker keeps the place before it.
  first_run.on_moved("main", kProgramSelection, 0, 0, false);
  first_run.on_moved("main", kProgramSelection, 0, 0, false);
  const WindowSnapshot maximised{.inner_width = 1920, .inner_height = 1050, .outer_x = 0,
                                 .outer_y = 0, .maximized = true};
  first_run.on_close_requested("main", kProgramSelection, maximised);
  std::string written;
  auto saved = first_run.save({{{"main", maximised}}}, kProgramSelection,
                              [&](std::string_view text) -> Result<void> {
                                written = text;
                                return {};
                              });
  ASSERT_TRUE(saved.has_value());

  auto reread = parse_file_text(written);
  ASSERT_TRUE(reread.has_value()) << reread.error().message;
  WindowStateTable second_run(*reread);
  std::optional<RestorePlan> plan;
  second_run.restore("main", kProgramSelection, {}, kTwoScreens,
                     [&](const RestorePlan& p) { plan = p; });
  ASSERT_TRUE(plan.has_value());
  EXPECT_TRUE(plan->maximize);
  EXPECT_EQ(plan->outer_position, (Point{250, 120}));
  EXPECT_EQ(plan->inner_size, (Size{900, 640}));
}

TEST(WindowStateTable, SaveWritesEveryEntryAndPassesTheWritersError) {
  WindowStateTable table({{"closed", {.width = 300, .height = 200, .x = 1, .y = 2}}});
  table.restore("main", kProgramSelection, {.inner_width = 800, .inner_height = 600}, {},
                [](const RestorePlan&) {});
  const WindowSnapshot moved{.inner_width = 1000, .inner_height = 700, .outer_x = 50,
                             .outer_y = 60};
  // A window without an entry is skipped; the closed window's entry is still written.
  std::string written;
  ASSERT_TRUE(table
                  .save({{{"main", moved}, {"untracked", moved}}}, kProgramSelection,
                        [&](std::string_view text) -> Result<void> {
                          written = text;
                          return {};
                        })
                  .has_value());
  auto reread = parse_file_text(written);
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(reread->size(), 2u);
  EXPECT_EQ(reread->at("main"), capture(moved, kProgramSelection));
  EXPECT_EQ(reread->at("closed").width, 300u);

  auto failed = table.save({}, kProgramSelection,
                           [](std::string_view) -> Result<void> { return fail("disk full"); });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "disk full");
}

}  // namespace
}  // namespace velmora::window_state
