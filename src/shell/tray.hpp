#pragma once
// The tray icon `main` and its menu: a primary click or "Open Velmora" brings the main
// window back, "Quit" installs a waiting update or else ends the program with its state
// saved; a hidden window goes to the taskbar when the tray goes away. Also the tray's half
// of the unread badge.

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/error.hpp"
#include "host/application.hpp"
#include "shell/badge.hpp"

namespace velmora {

inline constexpr std::string_view kOpenItem = "open";
inline constexpr std::string_view kQuitItem = "quit";

struct TrayHooks {
  std::function<void(host::Application&)> show_main_window{};
  // Starts the installer of a downloaded update; true when it started, and the process
  // then ends through the installation. Empty: nothing is ever waiting.
  std::function<bool(host::Application&)> install_pending{};
  // Sets `quitting` and saves the window state (prepare_for_exit).
  std::function<void(host::Application&)> prepare_for_exit{};
};

// Creates the tray icon with the plain image, the tooltip "Velmora" and the menu "Open
// Velmora", "Quit"; its clicks and menu go to the handlers below. Fails when the platform
// cannot make the icon.
Result<void> create_tray(host::Application& app, TrayHooks hooks);

// The last notification area showing the icon went away (`shown` false) while window `main`
// is hidden: the window is shown minimised, so that the taskbar still leads to it, as a
// close without a tray leaves it. Nothing otherwise: the icon comes back by itself when a
// notification area does, and a visible window is left where it is.
void on_tray_shown_changed(host::Application& app, bool shown);

// A released left click shows the main window; every other event is ignored.
void on_tray_event(host::Application& app, const TrayHooks& hooks, const host::TrayEvent& event);

// `open` shows the main window; `quit` runs install_pending and, when nothing was
// installed, prepare_for_exit and an exit with status 0; any other item does nothing.
void on_tray_menu_item(host::Application& app, const TrayHooks& hooks, std::string_view item);

// The badge on tray icon `main`: the dot exactly when the count is not 0, and the count in
// the tooltip. Nothing without the icon; its failures are ignored.
class TrayIconBadge final : public TrayBadge {
 public:
  void show_unread(host::Application& app, std::uint32_t count) override;
};

}  // namespace velmora
