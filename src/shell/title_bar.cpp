#include "shell/title_bar.hpp"

#include <algorithm>

#include "core/identity.hpp"
#include "core/json.hpp"

namespace velmora {

ViewRects view_rects(host::PhysicalSize inner, double scale) {
  const double width = inner.width / scale;
  const double height = inner.height / scale;
  const double bar = identity::kTitleBarHeight;
  return {.title_bar = {0, 0, width, bar},
          .content = {0, bar, width, std::max(height - bar, 0.0)}};
}

std::string title_bar_script(const std::optional<std::string>& theme, bool maximized) {
  // Without a theme, or with text that is not UTF-8, the bar follows the system.
  const std::string theme_json = theme ? json::string_literal(*theme).value_or("null") : "null";
  return "window.velmoraBar?.setTheme(" + theme_json + "); window.velmoraBar?.setMaximized(" +
         (maximized ? "true" : "false") + ")";
}

void layout_views(host::Application& app, host::Window& window, const AppState& state) {
  const auto inner = window.inner_size();
  const auto scale = window.scale_factor();
  if (!inner || !scale || *scale <= 0) return;
  const ViewRects rects = view_rects(*inner, *scale);
  if (auto* bar = app.view(identity::kTitleBarViewLabel)) (void)bar->set_bounds(rects.title_bar);
  if (auto* content = app.view(identity::kContentViewLabel)) (void)content->set_bounds(rects.content);
  sync_title_bar(app, state);
}

void sync_title_bar(host::Application& app, const AppState& state) {
  auto* bar = app.view(identity::kTitleBarViewLabel);
  if (!bar) return;
  const auto theme = state.theme();
  bool maximized = false;
  if (auto* window = app.window(identity::kMainWindowLabel)) {
    maximized = window->is_maximized().value_or(false);
  }
  (void)bar->evaluate_script(title_bar_script(theme, maximized));
}

}  // namespace velmora
