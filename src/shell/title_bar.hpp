#pragma once
// Keeping the title bar page in step with the theme the application reported and the
// window's maximised state.

#include <optional>
#include <string>

#include "host/application.hpp"
#include "shell/app_state.hpp"

namespace velmora {

// The script that pushes `theme` (null when absent) and `maximized` into the title bar page.
std::string title_bar_script(const std::optional<std::string>& theme, bool maximized);

// Pushes the stored theme and the main window's maximised state into the title bar view.
// Does nothing without a title bar view; a missing window counts as not maximised.
void sync_title_bar(host::Application& app, const AppState& state);

}  // namespace velmora
