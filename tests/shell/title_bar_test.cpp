// The script that brings the title bar the application's theme and the maximised state.

#include <gtest/gtest.h>

#include <optional>

#include "shell/title_bar.hpp"

namespace velmora {
namespace {

TEST(TitleBarScript, ExactText) {
  EXPECT_EQ(title_bar_script(std::nullopt, false),
            "window.velmoraBar?.setTheme(null); window.velmoraBar?.setMaximized(false)");
  EXPECT_EQ(title_bar_script("dark", true),
            "window.velmoraBar?.setTheme(\"dark\"); window.velmoraBar?.setMaximized(true)");
}

}  // namespace
}  // namespace velmora
