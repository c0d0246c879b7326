#pragma once
// Where the title bar and content views sit inside the main window.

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

// Places both views from `window`'s current size and scale, then syncs the title bar. A
// failed size or scale query stops the pass; a missing view is skipped.
void layout_views(host::Application& app, host::Window& window, const AppState& state);

}  // namespace velmora
