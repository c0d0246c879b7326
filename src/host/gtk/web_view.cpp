#include "host/gtk/web_view.hpp"

#include <cmath>
#include <utility>

#include "host/gtk/context_menu_map.hpp"
#include "host/gtk/page_notifications.hpp"
#include "host/gtk/permissions.hpp"
#include "host/gtk/script_bridge.hpp"
#include "host/gtk/view_focus.hpp"
#include "host/gtk/view_stack.hpp"
#include "host/gtk/web_view_settings.hpp"
#include "host/local_pages.hpp"

namespace velmora::gtk {

namespace {

// Where the widget keeps a pointer to its wrapper.
constexpr char kWrapperKey[] = "velmora-web-view";

std::string local_page_url(const std::string& page) {
  return std::string(host::kLocalPageOrigin) + "/" + page;
}

// Our own reference: the widget stays a valid object until its wrapper goes, even after GTK
// destroyed it with its window.
glib::GObjectPtr<WebKitWebView> new_widget(WebKitWebContext* context, const host::ViewOptions& options) {
  const glib::GObjectPtr<WebKitSettings> settings = view_settings(options);
  const glib::GObjectPtr<WebKitUserContentManager> content = view_content(options);
  return glib::ref_sink(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                                     settings.get(), "user-content-manager", content.get(), nullptr)));
}

// A rectangle in whole logical pixels.
GdkRectangle to_gdk_rect(host::LogicalRect rect) {
  const auto whole = [](double value) { return static_cast<int>(std::lround(value)); };
  return {whole(rect.x), whole(rect.y), whole(rect.width), whole(rect.height)};
}

}  // namespace

WebView::WebView(WebKitWebContext* context, GtkWidget* stack, std::string window_label,
                 const host::ViewOptions& options, host::LogicalRect bounds, host::Application& app,
                 const host::BridgeHandler& on_bridge_call)
    : m_options(options),
      m_stack(stack),
      m_view(new_widget(context, options)),
      m_loading_background(m_view.get(), options.loading_background) {
  m_origin = std::make_unique<NavigationOrigin>(m_view.get());
  g_object_set_data(G_OBJECT(m_view.get()), kWrapperKey, this);
  g_signal_connect(m_view.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(m_view.get(), "create", G_CALLBACK(on_create), this);
  g_signal_connect(m_view.get(), "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(m_view.get(), "query-permission-state", G_CALLBACK(on_query_permission_state), this);
  g_signal_connect(m_view.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(m_view.get(), "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(m_view.get(), "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(m_view.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(m_view.get(), "show-notification", G_CALLBACK(on_show_notification), this);
  g_signal_connect(m_view.get(), "scroll-event", G_CALLBACK(on_scroll_event), this);
  g_signal_connect(m_view.get(), "destroy", G_CALLBACK(on_destroy), this);

  if (on_bridge_call) {
    m_bridge = std::make_unique<ScriptBridge>(
        m_view.get(), std::move(window_label), options.label,
        [&app, on_bridge_call](const access::CallerIdentity& caller, std::string command, json::Value args,
                               host::BridgeReply reply) {
          on_bridge_call(app, caller, std::move(command), std::move(args), std::move(reply));
        });
  }
  follow_keyboard_focus(m_view.get(), options.keyboard_focus);
  m_loading_background.paint();
  view_stack_add(stack, GTK_WIDGET(m_view.get()), to_gdk_rect(bounds));
  gtk_widget_show(GTK_WIDGET(m_view.get()));
  load(local_page_url(options.page));
}

void WebView::load(const std::string& url) {
  m_origin->expect_shell_load(url);
  webkit_web_view_load_uri(m_view.get(), url.c_str());
}

WebView* WebView::of(WebKitWebView* widget) {
  return widget ? static_cast<WebView*>(g_object_get_data(G_OBJECT(widget), kWrapperKey)) : nullptr;
}

bool WebView::allows_download(WebKitDownload* download) {
  if (!m_options.on_download) return true;
  WebKitURIRequest* request = webkit_download_get_request(download);
  host::Download asked{.url = webkit_uri_request_get_uri(request)};
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    if (const char* referrer = soup_message_headers_get_one(headers, "Referer")) asked.referrer = referrer;
  }
  asked.gesture = m_origin->recall_gesture(asked.url);
  return m_options.on_download(*this, asked) == host::DownloadDecision::allow;
}

void WebView::window_hidden_long() {
  if (m_options.while_hidden != host::WhileHidden::end_process || m_destroyed || m_suspended_at) return;
  // Nothing loaded yet (a first load still waiting for its turn): there is no process.
  const char* uri = webkit_web_view_get_uri(m_view.get());
  if (!uri) return;
  m_suspended_at = uri;
  // Reported as ended by the API, which on_web_process_terminated leaves alone.
  webkit_web_view_terminate_web_process(m_view.get());
}

void WebView::window_shown() {
  if (!m_suspended_at || m_destroyed) return;
  const std::string url = *std::exchange(m_suspended_at, std::nullopt);
  // The ended page's picture is gone: rather than the engine's white, the view paints its
  // loading colour until the page is back.
  m_loading_background.paint();
  load(url);
}

WebView::~WebView() {
  *m_alive = false;
  m_bridge.reset();
  m_origin.reset();
  g_object_set_data(G_OBJECT(m_view.get()), kWrapperKey, nullptr);
  g_signal_handlers_disconnect_by_data(m_view.get(), this);
}

void WebView::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  self->m_bridge.reset();
  g_signal_handlers_disconnect_by_data(self->m_view.get(), self);
  self->m_destroyed = true;
}

Result<void> WebView::alive() const {
  if (m_destroyed) return fail("view " + m_options.label + " was destroyed");
  return {};
}

Result<void> WebView::set_bounds(host::LogicalRect bounds) {
  TRY(alive());
  view_stack_set_rect(m_stack, GTK_WIDGET(m_view.get()), to_gdk_rect(bounds));
  return {};
}

Result<void> WebView::evaluate_script(std::string script) {
  TRY(alive());
  // No page to run it in; the page loaded on the show starts from the current state.
  if (m_suspended_at) return {};
  webkit_web_view_evaluate_javascript(m_view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return {};
}

Result<void> WebView::navigate(std::string_view url) {
  TRY(alive());
  // Loading now would start the ended process again while nobody sees the view.
  if (m_suspended_at) {
    m_suspended_at = std::string(url);
    return {};
  }
  load(std::string(url));
  return {};
}

Result<std::string> WebView::url() const {
  TRY(alive());
  if (m_suspended_at) return *m_suspended_at;
  const char* uri = webkit_web_view_get_uri(m_view.get());
  if (!uri) return fail("the view has no address yet");
  return std::string(uri);
}

bool WebView::is_loading() const { return !m_destroyed && webkit_web_view_is_loading(m_view.get()); }

Result<std::string> WebView::user_agent() const {
  TRY(alive());
  const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(m_view.get()));
  if (!agent) return fail("the engine has no user agent");
  return std::string(agent);
}

Result<void> WebView::set_user_agent(std::string_view user_agent) {
  TRY(alive());
  webkit_settings_set_user_agent(webkit_web_view_get_settings(m_view.get()), std::string(user_agent).c_str());
  return {};
}

Result<void> WebView::set_engine_shortcuts(bool enabled) {
  TRY(alive());
  // The engine's own keys are the developer tools' (inspector, console); WebKit leaves
  // reload, find and print to its embedder, and this one binds none of them. Every key
  // goes to the page first (see the window's key handling).
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(m_view.get()), enabled);
  return {};
}

Result<void> WebView::set_context_menu_hook(host::ContextMenuHook hook) {
  m_context_menu_hook = std::move(hook);
  return {};
}

Result<void> WebView::set_navigation_completed_hook(host::NavigationCompletedHook hook) {
  m_navigation_completed_hook = std::move(hook);
  return {};
}

Result<void> WebView::reload(host::ReloadMode mode) {
  TRY(alive());
  // An ended process loads its page again when its window is shown.
  if (m_suspended_at) return {};
  if (mode == host::ReloadMode::bypass_cache) {
    webkit_web_view_reload_bypass_cache(m_view.get());
  } else {
    webkit_web_view_reload(m_view.get());
  }
  return {};
}

Result<void> WebView::set_zoom(double factor) {
  TRY(alive());
  webkit_web_view_set_zoom_level(m_view.get(), factor);
  return {};
}

Result<void> WebView::set_notifications_muted(bool muted) {
  m_notifications_muted = muted;
  return {};
}

gboolean WebView::on_scroll_event(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  if (!self->m_options.on_zoom_scroll || (event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  int steps = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP: steps = 1; break;
    case GDK_SCROLL_DOWN: steps = -1; break;
    case GDK_SCROLL_SMOOTH: {
      // Touchpads and high-resolution wheels report fractions of a notch: whole notches
      // zoom, the rest waits for more of the same movement.
      self->m_zoom_scroll -= event->delta_y;
      steps = static_cast<int>(self->m_zoom_scroll);
      self->m_zoom_scroll -= steps;
      break;
    }
    default: return TRUE;
  }
  if (steps != 0) self->m_options.on_zoom_scroll(*self, steps);
  return TRUE;
}

// Requests and Permissions API queries (navigator.permissions.query) get the same answer:
// granted or denied, never "prompt", since no request ever prompts.
bool WebView::permits(host::PermissionKind kind) {
  return m_options.on_permission && m_options.on_permission(*this, kind) == host::PermissionDecision::allow;
}

gboolean WebView::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  if (static_cast<WebView*>(data)->permits(permission_kind(request))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean WebView::on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
  const bool allow = static_cast<WebView*>(data)->permits(permission_kind(webkit_permission_state_query_get_name(query)));
  webkit_permission_state_query_finish(query, allow ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

gboolean WebView::on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  // Muted: handled, so the engine shows nothing either, and the page's notification stays
  // as it was, as if on the desktop.
  if (self->m_notifications_muted) return TRUE;
  // Until the view is given the desktop's, the engine shows them its own way.
  if (!self->m_notifications) return FALSE;
  show_on_desktop(notification, *self->m_notifications, self->m_alive, [self] {
    self->m_origin->count_input();
    if (self->m_options.on_notification_activated) self->m_options.on_notification_activated(*self);
  });
  return TRUE;
}

gboolean WebView::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer data) {
  auto* self = static_cast<WebView*>(data);
  if (!self->m_context_menu_hook) return FALSE;
  return prune_context_menu(menu, self->m_context_menu_hook);
}

}  // namespace velmora::gtk
