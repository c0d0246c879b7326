// How the view's loads are reported: the load hooks for each main-frame load, the
// navigation-completed report (success with its HTTP status, or a failure and whether it
// was a cancellation), and a web process that ended unasked.

#include "host/gtk/web_view.hpp"

#include <cstdint>
#include <utility>

#include "host/gtk/web_context.hpp"

namespace velmora::gtk {

namespace {

// Stopped by a policy decision or replaced by a newer navigation, rather than failed.
bool is_cancellation(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// The main resource's HTTP status; 0 when it has no response.
std::uint16_t main_resource_status(WebKitWebView* view) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  return response ? static_cast<std::uint16_t>(webkit_uri_response_get_status_code(response)) : 0;
}

}  // namespace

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
  self->m_loading_background.page_finished(self->m_load_failed);
  if (self->m_options.on_page_load) self->m_options.on_page_load(*self, host::PageLoadPhase::finished);
  // A failed load finishes too; it was reported by load-failed already.
  if (self->m_load_failed || !self->m_navigation_completed_hook) return;
  self->m_navigation_completed_hook(*self, {.http_status = main_resource_status(view)});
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

}  // namespace velmora::gtk
