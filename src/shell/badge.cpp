#include "shell/badge.hpp"

#include <utility>

#include "core/badge.hpp"
#include "core/identity.hpp"
#include "shell/app_state.hpp"
#include "shell/log.hpp"

namespace velmora {

void WindowOverlayIcon::apply(host::Application& app, const Badge& badge) {
  // Without a session bus there is no dock to show the count to, and nothing else to do.
  (void)app.set_launcher_count(badge.count);
  host::Window* window = app.window(identity::kMainWindowLabel);
  if (!window) return;
  // Made even when there is no overlay, so that a bad image takes down the one shown before.
  log_if_failed("cannot set the window's overlay icon",
                window->set_overlay_icon(badge::overlay_image(badge.count, badge.image)));
}

void apply_overlay_icon(host::Application& app, const AppState& state, OverlayIcon* overlay) {
  if (!overlay) return;
  overlay->apply(app, state.badge());
}

void update_badge(host::Application& app, AppState& state, const BadgeOutlets& outlets, Badge badge) {
  const std::uint32_t count = badge.count;
  state.set_badge(std::move(badge));
  // The tray first: its icon is one small image, while the overlay sets every size of the
  // window's icon list again, and the tray need not wait for that.
  if (outlets.tray) outlets.tray->show_unread(app, count);
  apply_overlay_icon(app, state, outlets.overlay.get());
}

}  // namespace velmora
