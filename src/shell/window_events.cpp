#include "shell/window_events.hpp"

#include "shell/title_bar.hpp"
#include "shell/view_layout.hpp"
#include "shell/log.hpp"

namespace velmora {

void on_window_event(host::Application& app, const AppState& state, const WindowEventHooks& hooks,
                     host::Window& window, host::WindowEvent& event) {
  using Kind = host::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::resized:
    case Kind::scale_changed:
      layout_views(app, window, state);
      break;
    case Kind::close_requested:
      // Quitting lets the close through; otherwise the window only hides, keeping its
      // views and loaded page for the next show.
      if (state.quitting()) break;
      event.prevent_close = true;
      if (hooks.save_window_state) hooks.save_window_state();
      if (hooks.tray_shown && !hooks.tray_shown()) {
        log_if_failed("cannot minimise the window", window.minimize());
      } else {
        log_if_failed("cannot hide the window", window.hide());
      }
      break;
    case Kind::focus_gained:
      if (hooks.apply_overlay_icon) hooks.apply_overlay_icon();
      break;
    case Kind::focus_lost:
    case Kind::moved:
    case Kind::destroyed:
      break;
  }
}

}  // namespace velmora
