// The notification permission in every document: static/notification_permission.js,
// evaluated in the document's main world before any page script runs.

#include <string_view>

#include "host/gtk/web_extension/extension.hpp"

namespace velmora::web_extension {

extern const std::string_view kNotificationPermissionScript;

namespace {

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_autoptr(JSCValue) result = jsc_context_evaluate(context, kNotificationPermissionScript.data(),
                                                    static_cast<gssize>(kNotificationPermissionScript.size()));
  jsc_context_clear_exception(context);
}

}  // namespace

void install_notification_permission(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}

}  // namespace velmora::web_extension
