#include "shell/badge.hpp"

#include <utility>

namespace velmora {

void apply_overlay_icon(host::Application& app, const AppState& state, OverlayIcon* overlay) {
  if (!overlay) return;
  overlay->apply(app, state.badge());
}

void update_badge(host::Application& app, AppState& state, const BadgeOutlets& outlets, Badge badge) {
  const std::uint32_t count = badge.count;
  state.set_badge(std::move(badge));
  apply_overlay_icon(app, state, outlets.overlay.get());
  if (outlets.tray) outlets.tray->show_unread(app, count);
}

}  // namespace velmora
