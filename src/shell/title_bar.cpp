/*
 * Builds a script from the stored theme and the main window's maximised state, and runs it in the
 * title bar view.
 */
#include "shell/title_bar.hpp"

#include "core/identity.hpp"
#include "core/json.hpp"
#include "shell/log.hpp"

namespace velmora {

std::string title_bar_script(const std::optional<std::string>& theme, bool maximized) {
  // Without a theme, or with text that is not UTF-8, the bar follows the system.
  const std::string theme_json = theme ? json::string_literal(*theme).value_or("null") : "null";
  return "window.velmoraBar?.setTheme(" + theme_json + "); window.velmoraBar?.setMaximized(" +
         (maximized ? "true" : "false") + ")";
}

void sync_title_bar(host::Application& app, const AppState& state) {
  auto* bar = app.view(identity::kTitleBarViewLabel);
  if (!bar) return;
  const auto theme = state.theme();
  bool maximized = false;
  if (auto* window = app.window(identity::kMainWindowLabel)) {
    // A maximised state that cannot be read counts as not maximised, like a missing window.
    maximized = window->is_maximized().value_or(false);
  }
  log_if_failed("cannot update the title bar", bar->evaluate_script(title_bar_script(theme, maximized)));
}

}  // namespace velmora
