// How the view's navigations are decided: the hook's navigation policy applied to each
// navigation the engine asks about, new-window requests turned into the hook's call (the
// host never opens a second window), and the main frame's response decided again.

#include "host/gtk/web_view.hpp"

namespace velmora::gtk {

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

// Asked for the main frame's document once its response arrives (after any redirect): the
// first moment the engine says a navigation is the main frame's. A URL that only sub-frames
// may load is decided again for the main frame; a cancel drops the response, so the view
// keeps the page it showed (the load then fails as interrupted by policy).
bool WebView::refuses_main_frame(const std::string& url) {
  if (!m_options.on_navigation) return false;
  return m_options.on_navigation(*this, m_origin->recall_main_frame(url)) == host::NavigationDecision::cancel;
}

}  // namespace velmora::gtk
