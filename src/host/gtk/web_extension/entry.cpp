// Entry point of the web-process module: unpacks the start-up data and hands over.

#include "host/gtk/web_extension/extension.hpp"

#include <utility>

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
  // GLib's readers take a non-const pointer but do not modify the value.
  auto settings = velmora::web_extension::unpack_settings(const_cast<GVariant*>(user_data));
  velmora::web_extension::install_page_bridge(extension);
  velmora::web_extension::install_notification_permission(extension);
  velmora::web_extension::install_client_header(extension, std::move(settings));
}
