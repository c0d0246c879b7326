#pragma once
// The main window: its creation with the title bar and content views, the content view's
// engine set-up, and the content view's context-menu filter.

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "host/application.hpp"
#include "shell/app_state.hpp"

namespace velmora {

// What the main window is built from.
struct MainWindowSettings {
  std::string app_url{};     // serialised application URL: the content view's first address
  std::string app_origin{};  // serialised application origin, handed to the bridge script
  bool content_protected = true;
  bool start_hidden = false;
  // Started hidden with no tray icon to come back through: the window opens minimised.
  bool start_minimized = false;
  // Off (--disable-gpu, or the setting): the content view renders without the GPU.
  bool hardware_acceleration = true;
};

// The title bar is built once the application's first page has loaded, or this long after
// the window was built if that takes longer.
inline constexpr std::chrono::milliseconds kTitleBarStartLimit{3000};

// Behaviour that other parts of the shell attach to the two views. Each one left empty
// keeps the host's default (see host/web_view.hpp).
struct MainWindowHooks {
  host::NavigationHook content_navigation{};
  host::NewWindowHook content_new_window{};
  host::DownloadHook content_download{};
  host::PermissionHook content_permission{};
  host::PageLoadHook content_page_load{};
  host::NavigationHook title_bar_navigation{};
  host::PageLoadHook title_bar_page_load{};
  // Reacts to failed navigations of the content view (the offline fallback, which sends
  // the view to the local offline page).
  host::NavigationCompletedHook content_navigation_completed{};
  // Bring a view back after its web process crashed (see shell/view_recovery.hpp).
  host::ProcessCrashedHook content_process_crashed{};
  host::ProcessCrashedHook title_bar_process_crashed{};
  // The user activated one of the application's desktop notifications.
  host::NotificationActivatedHook content_notification_activated{};
  // Ctrl+wheel over the content view.
  host::ZoomScrollHook content_zoom_scroll{};
  // Sees every key press in the window before the page (see host::WindowOptions).
  std::function<bool(const shortcuts::KeyStroke&)> key_press{};
};

struct BridgeContext;

// Leaves the minimised state, shows and focuses window `main` (each failure is ignored and
// the next request still made), then applies the overlay icon at once and again after
// 300 ms and after 1500 ms from the event loop, without waiting for those two. Nothing
// without a window `main`; no overlay without the context's overlay service. Main thread.
void show_main_window(host::Application& app, const BridgeContext& context);

// Shows `window` minimised: in the taskbar, not in front. Where the user finds a window that
// no tray icon can bring back.
Result<void> show_minimized(host::Window& window);

// Every `__APP_ORIGIN__` in `script` replaced by `app_origin` as a JSON string literal
// (by the empty text if it cannot be one).
std::string prepare_bridge_script(std::string_view script, std::string_view app_origin);

// The engine's user agent, one space, and our token.
std::string content_user_agent(std::string_view engine_user_agent);

// Builds window `main` with its content view, sets that view up and sends it to the
// application, lays it out, and shows the window unless started hidden (minimised when so
// asked). The title bar view follows once the content view's first page has finished
// loading (or failed), or after kTitleBarStartLimit. An error of the window, the content
// view, or of showing the window ends composition with that error.
Result<void> compose_main_window(host::Application& app, const MainWindowSettings& settings,
                                 const MainWindowHooks& hooks, const AppState& state);

// The content view's engine set-up, stopping at the first failing step: user agent,
// engine shortcuts off, context-menu filter, navigation-completed hook, and the first
// navigation to the application. (The client header is set up with the engine, before
// any page loads: see host::ClientHeader.) Reports a failure in the log itself.
void configure_content_view(host::WebView& view, const MainWindowSettings& settings,
                            const MainWindowHooks& hooks);

// Removes, from last to first, every item that core/context_menu does not keep. A failure
// ends the filtering; the items not yet examined stay.
void filter_context_menu(host::ContextMenu& menu);

}  // namespace velmora
