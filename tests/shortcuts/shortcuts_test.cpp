#include "core/shortcuts.hpp"

#include <gtest/gtest.h>

namespace velmora::shortcuts {
namespace {

TEST(Shortcuts, TheShellsKeysAndOnlyThose) {
  struct Row {
    const char* name;
    KeyStroke key;
    Action expected;
  };
  const Row rows[] = {
      {"Ctrl+R", {.key = "r", .ctrl = true}, Action::reload},
      {"F5", {.key = "F5"}, Action::reload},
      {"Ctrl+Shift+R (keysym R)", {.key = "R", .ctrl = true, .shift = true}, Action::reload_bypassing_cache},
      {"Ctrl+F5", {.key = "F5", .ctrl = true}, Action::reload_bypassing_cache},
      {"Ctrl+=", {.key = "equal", .ctrl = true}, Action::zoom_in},
      {"Ctrl++ with Shift (US layout)", {.key = "plus", .ctrl = true, .shift = true}, Action::zoom_in},
      {"Ctrl++ without Shift (German layout)", {.key = "plus", .ctrl = true}, Action::zoom_in},
      {"Ctrl+keypad +", {.key = "KP_Add", .ctrl = true}, Action::zoom_in},
      {"Ctrl+-", {.key = "minus", .ctrl = true}, Action::zoom_out},
      {"Ctrl+keypad -", {.key = "KP_Subtract", .ctrl = true}, Action::zoom_out},
      {"Ctrl+0", {.key = "0", .ctrl = true}, Action::zoom_reset},
      {"Ctrl+keypad 0", {.key = "KP_0", .ctrl = true}, Action::zoom_reset},
      {"Ctrl+Q", {.key = "q", .ctrl = true}, Action::quit},
      {"Ctrl+W", {.key = "w", .ctrl = true}, Action::close_window},
      // The page's keys.
      {"plain r (typing)", {.key = "r"}, Action::none},
      {"Shift+F5", {.key = "F5", .shift = true}, Action::none},
      {"Ctrl+Shift+Q", {.key = "Q", .ctrl = true, .shift = true}, Action::none},
      {"Ctrl+Shift+W", {.key = "W", .ctrl = true, .shift = true}, Action::none},
      {"Ctrl+Alt+R", {.key = "r", .ctrl = true, .alt = true}, Action::none},
      {"Super+R", {.key = "r", .ctrl = true, .super = true}, Action::none},
      {"Ctrl+K (the page's search)", {.key = "k", .ctrl = true}, Action::none},
      {"Ctrl+C", {.key = "c", .ctrl = true}, Action::none},
      {"Ctrl+1", {.key = "1", .ctrl = true}, Action::none},
      {"Escape", {.key = "Escape"}, Action::none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(action_for(row.key), row.expected);
  }
}

}  // namespace
}  // namespace velmora::shortcuts
