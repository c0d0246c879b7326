// Where the title bar and the content view go in the window, and what a failed size query moves.

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_host.hpp"
#include "shell/main_window_test_settings.hpp"
#include "shell/view_layout.hpp"

namespace velmora {
namespace {

using test::FakeApplication;
using test::main_window_settings;

TEST(ViewRects, TitleBarOnTopContentBelowNeverNegative) {
  struct Row {
    const char* name;
    host::PhysicalSize inner;
    double scale;
    host::LogicalRect bar;
    host::LogicalRect content;
  };
  const Row rows[] = {
      {"first start", {1280, 832}, 1.0, {0, 0, 1280, 32}, {0, 32, 1280, 800}},
      {"double scale keeps logical sizes", {2560, 1664}, 2.0, {0, 0, 1280, 32}, {0, 32, 1280, 800}},
      {"fractional scale", {1500, 999}, 1.5, {0, 0, 1000, 32}, {0, 32, 1000, 634}},
      {"lower than the bar", {400, 20}, 1.0, {0, 0, 400, 32}, {0, 32, 400, 0}},
      {"minimised window reports zero", {0, 0}, 1.0, {0, 0, 0, 32}, {0, 32, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ViewRects rects = view_rects(row.inner, row.scale);
    EXPECT_EQ(rects.title_bar, row.bar);
    EXPECT_EQ(rects.content, row.content);
  }
}

TEST(LayoutViews, FailedSizeQueryMovesNothing) {
  FakeApplication app;
  AppState state;
  ASSERT_TRUE(compose_main_window(app, main_window_settings(), {}, state));
  app.finish_first_page();
  auto& bar = app.fake_view("titlebar");
  const auto moves = bar.bounds_set;
  const auto scripts = bar.scripts.size();
  app.main_window().fail_size = true;
  layout_views(app, app.main_window(), state);
  EXPECT_EQ(bar.bounds_set, moves);
  EXPECT_EQ(bar.scripts.size(), scripts);
}

}  // namespace
}  // namespace velmora
