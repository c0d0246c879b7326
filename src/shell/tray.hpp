#pragma once
// The tray icon `main` and its menu: Open Velmora, Reload, Mute notifications, Start at
// login, Check for updates (where the program updates itself), About Velmora, Quit. A
// primary click or "Open Velmora" brings the main window back; "Quit" installs a waiting
// update or else ends the program with its state saved; a hidden window goes to the
// taskbar when the tray goes away. Also the tray's half of the unread badge.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "host/application.hpp"
#include "shell/badge.hpp"
#include "shell/launch_at_login.hpp"
#include "shell/user_settings.hpp"

namespace velmora {

inline constexpr std::string_view kOpenItem = "open";
inline constexpr std::string_view kReloadItem = "reload";
inline constexpr std::string_view kMuteItem = "mute";
inline constexpr std::string_view kAutostartItem = "autostart";
inline constexpr std::string_view kCheckUpdatesItem = "check-updates";
inline constexpr std::string_view kAboutItem = "about";
inline constexpr std::string_view kQuitItem = "quit";

struct TrayHooks {
  std::function<void(host::Application&)> show_main_window{};
  // Starts the installer of a downloaded update; true when it started, and the process
  // then ends through the installation. Empty: nothing is ever waiting.
  std::function<bool(host::Application&)> install_pending{};
  // Sets `quitting` and saves the window state (prepare_for_exit).
  std::function<void(host::Application&)> prepare_for_exit{};
  std::function<void(host::Application&)> reload{};
  // Runs an update check now and says what it found. Empty: no such item (the program does
  // not update itself).
  std::function<void(host::Application&)> check_for_updates{};
  std::function<void(host::Application&)> about{};
  // "Mute notifications" shows and flips the setting; null: the item shows it off and does
  // nothing.
  UserSettings* settings = nullptr;
  // "Start at login" shows and switches the real registration (the page's set_autostart
  // uses the same one). Null: the item shows it off and does nothing.
  LaunchAtLogin* launch_at_login = nullptr;
};

// The menu as the hooks call for it, with the check marks as the settings and the
// registration are now.
std::vector<host::TrayMenuItem> tray_menu(const TrayHooks& hooks);

// Creates the tray icon with the plain image, the tooltip "Velmora" and the menu; its
// clicks and menu go to the handlers below, and the check marks are brought up to date
// each time the menu opens. Fails when the platform cannot make the icon.
Result<void> create_tray(host::Application& app, TrayHooks hooks);

// The last notification area showing the icon went away (`shown` false) while window `main`
// is hidden: the window is shown minimised, so that the taskbar still leads to it, as a
// close without a tray leaves it. Nothing otherwise: the icon comes back by itself when a
// notification area does, and a visible window is left where it is.
void on_tray_shown_changed(host::Application& app, bool shown);

// A released left click shows the main window; every other event is ignored.
void on_tray_event(host::Application& app, const TrayHooks& hooks, const host::TrayEvent& event);

// Carries out the item's action; an unknown item does nothing. A switch that fails (launch
// at login that cannot be written) is logged and its mark shows the real state again.
void on_tray_menu_item(host::Application& app, const TrayHooks& hooks, std::string_view item);

// Installs a waiting update, or else prepares the exit and ends the event loop with status
// 0: the tray's Quit and Ctrl+Q.
void quit(host::Application& app, const TrayHooks& hooks);

// Sets the check marks of tray icon `main` from the settings and the registration.
void refresh_tray_menu(host::Application& app, const TrayHooks& hooks);

// The badge on tray icon `main`: the dot exactly when the count is not 0, and the count in
// the tooltip. Nothing without the icon; its failures are ignored.
class TrayIconBadge final : public TrayBadge {
 public:
  void show_unread(host::Application& app, std::uint32_t count) override;
};

}  // namespace velmora
