#pragma once
// host::WebView over a WebKitWebView placed in a window's view stack. The view itself (its
// life, its process ended while hidden, the host::WebView calls) lives in web_view.cpp,
// which wires the pieces: the engine's settings (web_view_settings), the context menu
// (context_menu_map), permissions, the navigation policy (navigation_policy.cpp), load
// reports (load_reports.cpp), the loading background, page notifications
// (page_notifications) and the script bridge.

#include <memory>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "host/application.hpp"
#include "glib/gobject_ptr.hpp"
#include "host/gtk/desktop_notifications.hpp"
#include "host/gtk/loading_background.hpp"
#include "host/gtk/navigation_origin.hpp"
#include "host/web_view.hpp"

namespace velmora::gtk {

class ScriptBridge;

class WebView final : public host::WebView {
 public:
  // Builds the view in `context` and adds it to `stack` at `bounds`, then starts loading
  // the options' local page (or schedules it, as the options say). Page calls go to
  // `on_bridge_call` (refused without one).
  WebView(WebKitWebContext* context, GtkWidget* stack, std::string window_label, const host::ViewOptions& options,
          host::LogicalRect bounds, host::Application& app, const host::BridgeHandler& on_bridge_call);
  ~WebView() override;
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Null once GTK has destroyed the view (with its window).
  WebKitWebView* widget() const { return m_destroyed ? nullptr : m_view.get(); }
  // The page's notifications go to `notifications` from now on (which must outlive the
  // view); until then the engine shows them its own way.
  void show_notifications_with(DesktopNotifications& notifications) { m_notifications = &notifications; }
  // Its window has been hidden for the release delay: a view whose options say so ends
  // its web process (see host::WhileHidden); any other view carries on.
  void window_hidden_long();
  // Its window is shown: a view whose process was ended loads its page again.
  void window_shown();
  // The wrapper of `widget`, while both live.
  static WebView* of(WebKitWebView* widget);
  // Whether a download the view's page started may go ahead (the options' download hook).
  bool allows_download(WebKitDownload* download);

  std::string_view label() const override { return m_options.label; }
  Result<void> set_bounds(host::LogicalRect bounds) override;
  Result<void> evaluate_script(std::string script) override;
  Result<void> navigate(std::string_view url) override;
  Result<std::string> url() const override;
  bool is_loading() const override;
  Result<std::string> user_agent() const override;
  Result<void> set_user_agent(std::string_view user_agent) override;
  Result<void> set_engine_shortcuts(bool enabled) override;
  Result<void> set_context_menu_hook(host::ContextMenuHook hook) override;
  Result<void> set_navigation_completed_hook(host::NavigationCompletedHook hook) override;
  Result<void> reload(host::ReloadMode mode) override;
  Result<void> set_zoom(double factor) override;
  Result<void> set_notifications_muted(bool muted) override;

 private:
  Result<void> alive() const;
  // Loads `url` as the shell's own navigation.
  void load(const std::string& url);
  bool permits(host::PermissionKind kind);
  static void on_destroy(GtkWidget*, gpointer);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer);
  static gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery*, gpointer);
  static gboolean on_show_notification(WebKitWebView*, WebKitNotification*, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean on_scroll_event(GtkWidget*, GdkEventScroll*, gpointer);

  // Navigation policy (navigation_policy.cpp).
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  bool refuses_main_frame(const std::string& url);

  // Load reports (load_reports.cpp).
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);

  host::ViewOptions m_options;
  GtkWidget* m_stack;
  glib::GObjectPtr<WebKitWebView> m_view;
  LoadingBackground m_loading_background;
  bool m_destroyed = false;  // GTK destroyed the widget with its window
  host::ContextMenuHook m_context_menu_hook;
  host::NavigationCompletedHook m_navigation_completed_hook;
  bool m_load_failed = false;
  bool m_refused_load = false;  // the main frame's response was dropped by the navigation hook
  // While the web process is ended on purpose (window hidden): what to load when shown.
  std::optional<std::string> m_suspended_at;
  DesktopNotifications* m_notifications = nullptr;
  bool m_notifications_muted = false;
  double m_zoom_scroll = 0;  // smooth Ctrl+wheel movement not yet a whole notch
  // Handlers that may run after the view is gone (a notification clicked late) find it expired.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  std::unique_ptr<ScriptBridge> m_bridge;
  std::unique_ptr<NavigationOrigin> m_origin;
};

}  // namespace velmora::gtk
