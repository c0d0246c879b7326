#pragma once
// The unread badge outside the page: stored in AppState, shown as the main window's
// overlay icon and on the tray icon. The overlay and the tray are services of their own;
// the shell reaches them through the two interfaces below, and either may be missing.

#include <cstdint>
#include <memory>
#include <string>

#include "host/application.hpp"

namespace velmora {

class AppState;

// The unread count and image the page reported.
struct Badge {
  std::uint32_t count = 0;
  std::string image;  // as the page sent it: normally empty or a PNG data URL
  bool operator==(const Badge&) const = default;
};

// The main window's overlay icon.
class OverlayIcon {
 public:
  virtual ~OverlayIcon() = default;
  // Sets the overlay from `badge` (its image when the count is not 0 and the image is a
  // PNG data URL), or removes it. Runs on the main thread; failures are ignored.
  virtual void apply(host::Application& app, const Badge& badge) = 0;
};

// The tray icon's unread marks: the dot on its image and the count in its tooltip.
class TrayBadge {
 public:
  virtual ~TrayBadge() = default;
  // Runs on the main thread; failures are ignored.
  virtual void show_unread(host::Application& app, std::uint32_t count) = 0;
};

// The overlay on window `main`'s icon, decided by core/badge from the badge, and the
// count on the program's launcher for docks that show one. The launcher gets the count
// even when the image is unusable, as the tray does.
class WindowOverlayIcon final : public OverlayIcon {
 public:
  void apply(host::Application& app, const Badge& badge) override;
};

struct BadgeOutlets {
  std::shared_ptr<OverlayIcon> overlay{};
  std::shared_ptr<TrayBadge> tray{};
};

// Hands the stored badge to the overlay. The badge is copied out under its lock, which is
// released before the overlay is called. Nothing without an overlay.
void apply_overlay_icon(host::Application& app, const AppState& state, OverlayIcon* overlay);

// Stores `badge` as sent (an empty or malformed image too), then shows the count on the
// tray and re-applies the overlay.
void update_badge(host::Application& app, AppState& state, const BadgeOutlets& outlets, Badge badge);

}  // namespace velmora
