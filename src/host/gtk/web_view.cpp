#include "host/gtk/web_view.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/context_menu.hpp"
#include "glib/signals.hpp"
#include "host/gtk/script_bridge.hpp"
#include "host/gtk/view_focus.hpp"
#include "host/gtk/view_stack.hpp"
#include "host/gtk/web_context.hpp"
#include "host/local_pages.hpp"

namespace velmora::gtk {

namespace {

using context_menu::MenuAction;

MenuAction menu_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION: return MenuAction::none;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK: return MenuAction::open_link;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: return MenuAction::open_link_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK: return MenuAction::download_link;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: return MenuAction::copy_link;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW: return MenuAction::open_image_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK: return MenuAction::download_image;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD: return MenuAction::copy_image;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD: return MenuAction::copy_image_url;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW: return MenuAction::open_frame_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return MenuAction::back;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return MenuAction::forward;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP: return MenuAction::stop;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return MenuAction::reload;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return MenuAction::copy;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return MenuAction::cut;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return MenuAction::paste;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return MenuAction::delete_selection;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return MenuAction::select_all;
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS: return MenuAction::input_methods;
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE: return MenuAction::unicode;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS: return MenuAction::spelling_guess;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return MenuAction::no_guesses_found;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: return MenuAction::ignore_spelling;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return MenuAction::learn_spelling;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return MenuAction::ignore_grammar;
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU: return MenuAction::font_menu;
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD: return MenuAction::bold;
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC: return MenuAction::italic;
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE: return MenuAction::underline;
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE: return MenuAction::outline;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return MenuAction::inspect_element;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: return MenuAction::open_media_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD: return MenuAction::copy_media_link;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS: return MenuAction::toggle_media_controls;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP: return MenuAction::toggle_media_loop;
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN: return MenuAction::enter_fullscreen;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY: return MenuAction::play;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE: return MenuAction::pause;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE: return MenuAction::mute;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return MenuAction::download_media;
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return MenuAction::insert_emoji;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return MenuAction::paste_as_plain_text;
    case WEBKIT_CONTEXT_MENU_ACTION_CUSTOM: return MenuAction::none;
  }
  return MenuAction::none;
}

class ContextMenu final : public host::ContextMenu {
 public:
  explicit ContextMenu(WebKitContextMenu* menu) : m_menu(menu) {}
  std::size_t size() const override { return webkit_context_menu_get_n_items(m_menu); }
  Result<std::string> item_name(std::size_t index) const override {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(m_menu, static_cast<guint>(index));
    if (!item) return fail("no menu item at " + std::to_string(index));
    // Separators carry no action and so no name.
    if (webkit_context_menu_item_is_separator(item)) return std::string();
    return std::string(context_menu::item_name(menu_action(webkit_context_menu_item_get_stock_action(item))));
  }
  Result<void> remove(std::size_t index) override {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(m_menu, static_cast<guint>(index));
    if (!item) return fail("no menu item at " + std::to_string(index));
    webkit_context_menu_remove(m_menu, item);
    return {};
  }

 private:
  WebKitContextMenu* m_menu;
};

host::PermissionKind permission_kind(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return host::PermissionKind::display_capture;
    if (webkit_user_media_permission_is_for_video_device(media)) return host::PermissionKind::camera;
    if (webkit_user_media_permission_is_for_audio_device(media)) return host::PermissionKind::microphone;
    return host::PermissionKind::other;
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return host::PermissionKind::notifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return host::PermissionKind::geolocation;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return host::PermissionKind::clipboard_read;
  return host::PermissionKind::other;
}

// Stopped by a policy decision or replaced by a newer navigation, rather than failed.
bool is_cancellation(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

void add_script(WebKitUserContentManager* content, const char* source, WebKitUserScriptInjectionTime when) {
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

// Where the widget keeps a pointer to its wrapper.
constexpr char kWrapperKey[] = "velmora-web-view";

std::string local_page_url(const std::string& page) {
  return std::string(host::kLocalPageOrigin) + "/" + page;
}

GdkRGBA to_gdk_rgba(host::Rgb color) {
  return {color.red / 255.0, color.green / 255.0, color.blue / 255.0, 1.0};
}

}  // namespace

bool prefers_dark_scheme(GtkWidget* widget) {
  gboolean prefer_dark = FALSE;
  g_autofree char* theme = nullptr;
  g_object_get(gtk_widget_get_settings(widget), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme, nullptr);
  if (prefer_dark || (theme && g_str_has_suffix(theme, "-dark"))) return true;
  const char* forced = g_getenv("GTK_THEME");
  return forced && g_str_has_suffix(forced, ":dark");
}

GdkRectangle to_gdk_rect(host::LogicalRect rect) {
  const auto whole = [](double value) { return static_cast<int>(std::lround(value)); };
  return {whole(rect.x), whole(rect.y), whole(rect.width), whole(rect.height)};
}

WebView::WebView(WebKitWebContext* context, GtkWidget* stack, std::string window_label,
                 const host::ViewOptions& options, host::LogicalRect bounds, host::Application& app,
                 const host::BridgeHandler& on_bridge_call)
    : m_options(options), m_stack(stack) {
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Calls happen in the page. Engines built with WebRTC still ship it switched off; where
  // it is missing (Debian 12's build) the settings change nothing.
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (options.acceleration == host::Acceleration::never) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (options.footprint == host::Footprint::lean) {
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
  }
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  for (const std::string& script : options.main_frame_scripts) {
    add_script(content, script.c_str(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  }
  // Our own reference: the widget stays a valid object until this wrapper goes, even after
  // GTK destroyed it with its window.
  m_view = glib::ref_sink(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                                 settings, "user-content-manager", content, nullptr)));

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
  if (options.keyboard_focus == host::KeyboardFocus::keyboard_only) keep_keyboard_focus_elsewhere(GTK_WIDGET(m_view.get()));
  paint_loading_background();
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

void WebView::paint_loading_background() {
  if (!m_options.loading_background) return;
  if (!m_engine_background) {
    GdkRGBA engine;
    webkit_web_view_get_background_color(m_view.get(), &engine);
    m_engine_background = engine;
  }
  const GdkRGBA loading = to_gdk_rgba(prefers_dark_scheme(GTK_WIDGET(m_view.get())) ? m_options.loading_background->dark
                                                                                    : m_options.loading_background->light);
  webkit_web_view_set_background_color(m_view.get(), &loading);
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
  paint_loading_background();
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

namespace {

// WebKit reports a link opened with the middle button, or clicked with Ctrl or Shift held,
// as an ordinary navigation of the frame; a browser would open it in a new tab or window.
bool asks_for_new_window(WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return false;
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  return webkit_navigation_action_get_mouse_button(action) == 2 || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK));
}

}  // namespace

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (!uri || !self->refuses_main_frame(uri)) return FALSE;
    self->m_refused_load = true;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const host::Navigation navigation = self->m_origin->judge(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (self->m_options.on_new_window && asks_for_new_window(action))) {
    // No second window, ever: the hook decides what happens instead.
    if (self->m_options.on_new_window) self->m_options.on_new_window(*self, navigation);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!self->m_options.on_navigation) return FALSE;
  // The engine does not say here which frame navigates; a main-frame navigation that was
  // let through only for sub-frames is stopped in on_load_changed as it starts.
  switch (self->m_options.on_navigation(*self, navigation)) {
    case host::NavigationDecision::allow:
    case host::NavigationDecision::allow_in_sub_frame: webkit_policy_decision_use(decision); break;
    case host::NavigationDecision::cancel: webkit_policy_decision_ignore(decision); break;
  }
  return TRUE;
}

GtkWidget* WebView::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  if (self->m_options.on_new_window) self->m_options.on_new_window(*self, self->m_origin->judge(action));
  return nullptr;
}

gboolean WebView::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  const bool allow = self->m_options.on_permission &&
                     self->m_options.on_permission(*self, permission_kind(request)) == host::PermissionDecision::allow;
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// Asked for the main frame's document once its response arrives (after any redirect): the
// first moment the engine says a navigation is the main frame's. A URL that only sub-frames
// may load is decided again for the main frame; a cancel drops the response, so the view
// keeps the page it showed (the load then fails as interrupted by policy).
bool WebView::refuses_main_frame(const std::string& url) {
  if (!m_options.on_navigation) return false;
  return m_options.on_navigation(*this, m_origin->recall_main_frame(url)) == host::NavigationDecision::cancel;
}

// The Permissions API's answers (navigator.permissions.query) match what a request would
// get: granted or denied, never "prompt", since no request ever prompts.
gboolean WebView::on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  const std::string_view name = webkit_permission_state_query_get_name(query);
  const host::PermissionKind kind = name == "camera"          ? host::PermissionKind::camera
                                    : name == "microphone"    ? host::PermissionKind::microphone
                                    : name == "notifications" ? host::PermissionKind::notifications
                                    : name == "geolocation"   ? host::PermissionKind::geolocation
                                                              : host::PermissionKind::other;
  const bool allow =
      self->m_options.on_permission && self->m_options.on_permission(*self, kind) == host::PermissionDecision::allow;
  webkit_permission_state_query_finish(query, allow ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

void WebView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->m_refused_load = false;
    self->m_load_failed = false;
    if (self->m_options.on_page_load) self->m_options.on_page_load(*self, host::PageLoadPhase::started);
    return;
  }
  if (event == WEBKIT_LOAD_COMMITTED) enable_spell_checking_later(webkit_web_view_get_context(view));
  if (event != WEBKIT_LOAD_FINISHED) return;
  // The first page that loaded paints its own background from now on; a later page that
  // sets none gets the engine's, as in a browser. A failure keeps the loading colour up
  // until the page shown instead (the offline page) has loaded.
  if (self->m_engine_background && !self->m_load_failed) {
    webkit_web_view_set_background_color(view, &*self->m_engine_background);
    self->m_engine_background.reset();
  }
  if (self->m_options.on_page_load) self->m_options.on_page_load(*self, host::PageLoadPhase::finished);
  // A failed load finishes too; it was reported by load-failed already.
  if (self->m_load_failed || !self->m_navigation_completed_hook) return;
  host::NavigationCompleted report;
  if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view)) {
    if (WebKitURIResponse* response = webkit_web_resource_get_response(resource)) {
      report.http_status = static_cast<std::uint16_t>(webkit_uri_response_get_status_code(response));
    }
  }
  self->m_navigation_completed_hook(*self, report);
}

gboolean WebView::on_load_failed(WebKitWebView*, WebKitLoadEvent, char* failing_uri, GError* error, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  self->m_load_failed = true;
  // A main-frame load of a URL that only sub-frames may load, failing before its response
  // (another site that cannot be reached): refused as it would have been on arrival.
  const bool cancelled = is_cancellation(error);
  const bool refused = std::exchange(self->m_refused_load, false) ||
                       (!cancelled && failing_uri && self->refuses_main_frame(failing_uri));
  if (!self->m_navigation_completed_hook) return FALSE;
  const host::NavigationCompleted report{
      .success = false,
      .http_status = 0,
      .failure = refused || cancelled ? host::NavigationCompleted::Failure::cancelled
                                      : host::NavigationCompleted::Failure::other,
      .url = failing_uri ? failing_uri : "",
  };
  self->m_navigation_completed_hook(*self, report);
  // Handled: the hook decides what the view shows instead of the engine's error page.
  return TRUE;
}

void WebView::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  // Ended through the engine's own API: whoever asked deals with the view.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // A load under way when the process died is over; the next one starts afresh.
  self->m_load_failed = false;
  self->m_refused_load = false;
  if (self->m_options.on_process_crashed) self->m_options.on_process_crashed(*self);
}

// A notification of the page, shown on the desktop. Activating it brings the program
// forward (the hook) before the page's own click handler runs; the page closing it takes it
// off the desktop, and the desktop dismissing it tells the page.
gboolean WebView::on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  auto* self = static_cast<WebView*>(data);
  // Muted: handled, so the engine shows nothing either, and the page's notification stays
  // as it was, as if on the desktop.
  if (self->m_notifications_muted) return TRUE;
  DesktopNotifications* desktop = self->m_notifications;
  if (!desktop) return FALSE;
  const std::shared_ptr<WebKitNotification> held(WEBKIT_NOTIFICATION(g_object_ref(notification)), glib::GObjectUnref{});
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  const char* tag = webkit_notification_get_tag(notification);
  const DesktopNotifications::Key key = desktop->show(
      title ? title : "", body ? body : "", {{"default", "Open"}},
      [self, alive = std::weak_ptr<bool>(self->m_alive), held](const std::string& action) {
        if (action != "default") return;
        if (alive.expired()) return;
        self->m_origin->count_input();
        if (self->m_options.on_notification_activated) self->m_options.on_notification_activated(*self);
        webkit_notification_clicked(held.get());
      },
      [held] { webkit_notification_close(held.get()); }, tag ? tag : "");
  // Connected for the notification's life.
  glib::connect(notification, "closed", [desktop, key](WebKitNotification*) { desktop->close(key); }).forget();
  return TRUE;
}

gboolean WebView::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer data) {
  auto* self = static_cast<WebView*>(data);
  if (!self->m_context_menu_hook) return FALSE;
  ContextMenu wrapped(menu);
  self->m_context_menu_hook(wrapped);
  // Nothing left to offer: show no menu rather than an empty one.
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace velmora::gtk
