#pragma once
// Placing the title bar and content views, and keeping the title bar page in step with
// the theme the application reported and the window's maximised state.

#include <optional>
#include <string>

#include "host/application.hpp"
#include "shell/app_state.hpp"

namespace velmora {

struct ViewRects {
  host::LogicalRect title_bar;
  host::LogicalRect content;
};

// Title bar: (0, 0, w, 32); content: (0, 32, w, max(h - 32, 0)), with w and h the inner
// size divided by `scale`.
ViewRects view_rects(host::PhysicalSize inner, double scale);

// The script that pushes `theme` (null when absent) and `maximized` into the title bar page.
std::string title_bar_script(const std::optional<std::string>& theme, bool maximized);

// Places both views from `window`'s current size and scale, then syncs the title bar. A
// failed size or scale query stops the pass; a missing view is skipped.
void layout_views(host::Application& app, host::Window& window, const AppState& state);

// Pushes the stored theme and the main window's maximised state into the title bar view.
// Does nothing without a title bar view; a missing window counts as not maximised.
void sync_title_bar(host::Application& app, const AppState& state);

}  // namespace velmora
