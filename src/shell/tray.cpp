#include "shell/tray.hpp"

#include <string>

#include "core/badge.hpp"
#include "core/identity.hpp"
#include "shell/log.hpp"
#include "shell/main_window.hpp"

namespace velmora {
namespace {

Result<void> set_tray_image(host::Tray& tray, bool unread) {
  return tray.set_image(TRY(badge::tray_icon_image(unread)));
}

}  // namespace

Result<void> create_tray(host::Application& app, TrayHooks hooks) {
  auto shared = std::make_shared<const TrayHooks>(std::move(hooks));
  host::TrayOptions options{
      .id = std::string(identity::kTrayIconId),
      .image = TRY(badge::tray_icon_image(false)),
      .tooltip = badge::tray_tooltip(0),
      .menu = {{std::string(kOpenItem), "Open " + std::string(identity::kProductName)},
               {std::string(kQuitItem), "Quit"}},
      .on_event = [&app, shared](const host::TrayEvent& event) { on_tray_event(app, *shared, event); },
      .on_menu_item = [&app, shared](std::string_view item) { on_tray_menu_item(app, *shared, item); },
      .on_shown_changed = [&app](bool shown) { on_tray_shown_changed(app, shown); },
  };
  TRY(app.create_tray(std::move(options)));
  return {};
}

void on_tray_shown_changed(host::Application& app, bool shown) {
  if (shown) return;
  host::Window* window = app.window(identity::kMainWindowLabel);
  if (!window) return;
  const auto snapshot = window->snapshot();
  if (!snapshot || snapshot->visible) return;
  log_if_failed("cannot show the window in the taskbar", show_minimized(*window));
}

void on_tray_event(host::Application& app, const TrayHooks& hooks, const host::TrayEvent& event) {
  using host::TrayEvent;
  // Only the release: a double click shows the window through its releases alone.
  const bool primary_click = event.kind == TrayEvent::Kind::click && event.button == TrayEvent::Button::left &&
                             event.state == TrayEvent::State::released;
  if (primary_click && hooks.show_main_window) hooks.show_main_window(app);
}

void on_tray_menu_item(host::Application& app, const TrayHooks& hooks, std::string_view item) {
  if (item == kOpenItem) {
    if (hooks.show_main_window) hooks.show_main_window(app);
  } else if (item == kQuitItem) {
    if (hooks.install_pending && hooks.install_pending(app)) return;
    if (hooks.prepare_for_exit) hooks.prepare_for_exit(app);
    app.exit(0);
  }
}

void TrayIconBadge::show_unread(host::Application& app, std::uint32_t count) {
  host::Tray* tray = app.tray(identity::kTrayIconId);
  if (!tray) return;
  log_if_failed("cannot set the tray icon", set_tray_image(*tray, count != 0));
  log_if_failed("cannot set the tray tooltip", tray->set_tooltip(badge::tray_tooltip(count)));
}

}  // namespace velmora
