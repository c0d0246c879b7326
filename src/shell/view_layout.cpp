/*
 * Turns the window's physical inner size into logical rectangles for the title bar and content
 * views, then places them.
 */
#include "shell/view_layout.hpp"

#include <algorithm>

#include "core/identity.hpp"
#include "shell/title_bar.hpp"
#include "shell/log.hpp"

namespace velmora {

// For example, an inner size of 1600×1000 at scale 2 gives 800×500 logical units. The content
// starts below the bar, and its height is 500 minus the bar's height, floored at 0 for a window
// shorter than the bar.
ViewRects view_rects(host::PhysicalSize inner, double scale) {
  const double width = inner.width / scale;
  const double height = inner.height / scale;
  const double bar = identity::kTitleBarHeight;
  return {.title_bar = {0, 0, width, bar},
          .content = {0, bar, width, std::max(height - bar, 0.0)}};
}

void layout_views(host::Application& app, host::Window& window, const AppState& state) {
  const auto inner = window.inner_size();
  const auto scale = window.scale_factor();
  // A zero or negative scale would break the division, so the pass ends without touching the views
  // or the title bar.
  if (!inner || !scale || *scale <= 0) return;
  const ViewRects rects = view_rects(*inner, *scale);
  if (auto* bar = app.view(identity::kTitleBarViewLabel)) {
    log_if_failed("cannot place the title bar", bar->set_bounds(rects.title_bar));
  }
  if (auto* content = app.view(identity::kContentViewLabel)) {
    log_if_failed("cannot place the content view", content->set_bounds(rects.content));
  }
  // Runs even when placing a view failed or a view was missing.
  sync_title_bar(app, state);
}

}  // namespace velmora
