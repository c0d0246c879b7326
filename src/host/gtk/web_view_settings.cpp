/*
 * Builds a new view's engine settings and its user content manager from the view's options; the
 * widget constructor in web_view.cpp passes both into the new WebKitWebView.
 */
#include "host/gtk/web_view_settings.hpp"

namespace velmora::gtk {

glib::GObjectPtr<WebKitSettings> view_settings(const host::ViewOptions& options) {
  glib::GObjectPtr<WebKitSettings> settings = glib::adopt(webkit_settings_new());
  WebKitSettings* s = settings.get();
  // Off at creation; set_engine_shortcuts can switch the developer tools on later on the same
  // settings object.
  webkit_settings_set_enable_developer_extras(s, FALSE);
  // Calls happen in the page. Engines built with WebRTC still ship it switched off; where
  // it is missing (Debian 12's build) the settings change nothing.
  webkit_settings_set_enable_webrtc(s, TRUE);
  webkit_settings_set_enable_media_stream(s, TRUE);
  if (options.acceleration == host::Acceleration::never) {
    webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // Must stay after the enabling calls above: a lean view ends with WebRTC and media streams off,
  // whatever was set before.
  if (options.footprint == host::Footprint::lean) {
    webkit_settings_set_enable_page_cache(s, FALSE);
    webkit_settings_set_enable_webgl(s, FALSE);
    webkit_settings_set_enable_media(s, FALSE);
    webkit_settings_set_enable_mediasource(s, FALSE);
    webkit_settings_set_enable_media_stream(s, FALSE);
    webkit_settings_set_enable_webrtc(s, FALSE);
    webkit_settings_set_enable_webaudio(s, FALSE);
  }
  return settings;
}

glib::GObjectPtr<WebKitUserContentManager> view_content(const host::ViewOptions& options) {
  glib::GObjectPtr<WebKitUserContentManager> content = glib::adopt(webkit_user_content_manager_new());
  for (const std::string& source : options.main_frame_scripts) {
    // Scripts are added in the options' order. g_autoptr drops this loop's own reference at the
    // end of each pass.
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
  }
  return content;
}

}  // namespace velmora::gtk
