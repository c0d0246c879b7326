#pragma once
// The one handler of window events: lays the views out again on every resize and scale
// change, and turns the user's close into hiding the window (minimising it where no tray
// icon is shown) unless the shell is quitting.

#include <functional>

#include "host/application.hpp"
#include "shell/app_state.hpp"

namespace velmora {

struct WindowEventHooks {
  // Saves the state of all windows before a close hides them (window-state service).
  std::function<void()> save_window_state{};
  // Re-applies the unread badge to the window when it gains the focus.
  std::function<void()> apply_overlay_icon{};
  // Whether a notification area shows the tray icon now. Without one a hidden window could
  // only come back through a second launch, so a close minimises it instead. Empty: hide.
  std::function<bool()> tray_shown{};
};

void on_window_event(host::Application& app, const AppState& state, const WindowEventHooks& hooks,
                     host::Window& window, host::WindowEvent& event);

}  // namespace velmora
