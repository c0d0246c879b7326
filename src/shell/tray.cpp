/*
 * Builds the tray icon and its menu from one shared copy of the hooks, and routes the icon's
 * clicks, menu items and visibility changes to the handlers here. Check marks are read fresh from
 * the settings and the launch-at-login registration each time the menu is built or opened, and
 * after each switch. The unread badge changes the image and tooltip of the same icon, found by its
 * id.
 */
#include "shell/tray.hpp"

#include <memory>
#include <string>

#include "core/badge.hpp"
#include "core/identity.hpp"
#include "core/text.hpp"
#include "shell/log.hpp"
#include "shell/main_window.hpp"

namespace velmora {
namespace {

// If either image cannot be made, the error returns before the tray is touched.
Result<void> set_tray_image(host::Tray& tray, bool unread) {
  return tray.set_image(TRY(badge::tray_icon_image(unread)), TRY(badge::tray_icon_other_sizes(unread)));
}

bool muted(const TrayHooks& hooks) { return hooks.settings && hooks.settings->get().mute_notifications; }

bool starts_at_login(const TrayHooks& hooks) {
  if (!hooks.launch_at_login) return false;
  // A failed read is logged and shows the mark off, the same as having no registration.
  auto enabled = hooks.launch_at_login->is_enabled();
  if (!enabled) {
    log_failure("reading the launch-at-login state", enabled.error());
    return false;
  }
  return *enabled;
}

}  // namespace

std::vector<host::TrayMenuItem> tray_menu(const TrayHooks& hooks) {
  using Kind = host::TrayMenuItem::Kind;
  // Every text of the menu, in its order; an underscore marks the access key.
  std::vector<host::TrayMenuItem> menu{
      {.id = std::string(kOpenItem), .text = text::tr("_Open Velmora")},
      {.id = std::string(kReloadItem), .text = text::tr("_Reload")},
      {.id = std::string(kMuteItem), .text = text::tr("_Mute notifications"), .kind = Kind::check, .checked = muted(hooks)},
      {.id = std::string(kAutostartItem), .text = text::tr("_Start at login"), .kind = Kind::check,
       .checked = starts_at_login(hooks)},
      {.id = std::string(kCheckUpdatesItem), .text = text::tr("_Check for updates")},
      {.id = std::string(kAboutItem), .text = text::tr("_About Velmora")},
      {.id = std::string(kQuitItem), .text = text::tr("_Quit")},
  };
  // The item is removed rather than disabled, so the menu has six entries when there is no update
  // check.
  if (!hooks.check_for_updates) std::erase_if(menu, [](const auto& item) { return item.id == kCheckUpdatesItem; });
  return menu;
}

Result<void> create_tray(host::Application& app, TrayHooks hooks) {
  // Every callback holds this immutable shared copy, so the hooks outlive this call. The app is
  // captured by reference and must outlive the tray.
  auto shared = std::make_shared<const TrayHooks>(std::move(hooks));
  // The icon starts without the unread dot and with the tooltip for a count of 0. An image that
  // cannot be made returns its error before the platform is asked for the icon.
  host::TrayOptions options{
      .id = std::string(identity::kTrayIconId),
      .image = TRY(badge::tray_icon_image(false)),
      .other_sizes = TRY(badge::tray_icon_other_sizes(false)),
      .tooltip = badge::tray_tooltip(0),
      .menu = tray_menu(*shared),
      .on_event = [&app, shared](const host::TrayEvent& event) { on_tray_event(app, *shared, event); },
      .on_menu_item = [&app, shared](std::string_view item) { on_tray_menu_item(app, *shared, item); },
      .on_shown_changed = [&app](bool shown) { on_tray_shown_changed(app, shown); },
      .on_menu_opening = [&app, shared] { refresh_tray_menu(app, *shared); },
  };
  TRY(app.create_tray(std::move(options)));
  return {};
}

void on_tray_shown_changed(host::Application& app, bool shown) {
  // Only the loss of the last notification area matters. A window whose snapshot cannot be read,
  // or one that is visible, is left alone.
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

void quit(host::Application& app, const TrayHooks& hooks) {
  // A started installation ends the process, so the exit preparation and exit(0) are skipped. A
  // false answer (nothing waiting, or the installer did not start) falls through to a normal exit.
  if (hooks.install_pending && hooks.install_pending(app)) return;
  if (hooks.prepare_for_exit) hooks.prepare_for_exit(app);
  app.exit(0);
}

void refresh_tray_menu(host::Application& app, const TrayHooks& hooks) {
  host::Tray* tray = app.tray(identity::kTrayIconId);
  if (!tray) return;
  // Both marks are set on every refresh even when unchanged; failures are only logged.
  log_if_failed("updating the tray menu", tray->set_item_checked(kMuteItem, muted(hooks)));
  log_if_failed("updating the tray menu", tray->set_item_checked(kAutostartItem, starts_at_login(hooks)));
}

void on_tray_menu_item(host::Application& app, const TrayHooks& hooks, std::string_view item) {
  // Empty hooks are skipped, so an unset action does nothing.
  const auto call = [&app](const std::function<void(host::Application&)>& hook) {
    if (hook) hook(app);
  };
  if (item == kOpenItem) {
    call(hooks.show_main_window);
  } else if (item == kReloadItem) {
    call(hooks.reload);
  } else if (item == kMuteItem) {
    // The mark is then set from the stored setting rather than flipped locally, so it shows what
    // the update left.
    if (hooks.settings) hooks.settings->update([](settings::Settings& s) { s.mute_notifications = !s.mute_notifications; });
    refresh_tray_menu(app, hooks);
  } else if (item == kAutostartItem) {
    if (hooks.launch_at_login) {
      // A failure is logged where the switch is made.
      const bool on = starts_at_login(hooks);
      (void)(on ? hooks.launch_at_login->disable() : hooks.launch_at_login->enable());
    }
    // Reading the registration again makes a failed switch show the unchanged state.
    refresh_tray_menu(app, hooks);
  } else if (item == kCheckUpdatesItem) {
    call(hooks.check_for_updates);
  } else if (item == kAboutItem) {
    call(hooks.about);
  } else if (item == kQuitItem) {
    quit(app, hooks);
  }
}

void TrayIconBadge::show_unread(host::Application& app, std::uint32_t count) {
  host::Tray* tray = app.tray(identity::kTrayIconId);
  if (!tray) return;
  // Only zero versus non-zero changes the image: 1 and 40 give the same dotted icon, while the
  // tooltip carries the exact count. The two updates are independent, so a failed image still lets
  // the tooltip change.
  log_if_failed("cannot set the tray icon", set_tray_image(*tray, count != 0));
  log_if_failed("cannot set the tray tooltip", tray->set_tooltip(badge::tray_tooltip(count)));
}

}  // namespace velmora
