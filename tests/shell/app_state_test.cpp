// The state the page reports, kept by the shell.

#include <gtest/gtest.h>

#include <optional>

#include "shell/app_state.hpp"

namespace velmora {
namespace {

TEST(AppState, ThemeKeepsOnlyExactLightOrDark) {
  AppState state;
  for (const char* text : {"Dark", " dark", "light ", "", "blue"}) {
    SCOPED_TRACE(text);
    state.set_theme("dark");
    state.set_theme(text);
    EXPECT_EQ(state.theme(), std::nullopt);
  }
  state.set_theme("light");
  EXPECT_EQ(state.theme(), "light");
}

}  // namespace
}  // namespace velmora
