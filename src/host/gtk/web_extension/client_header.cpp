// The client header: the application's own requests carry the shell's secret, and no
// other request carries the header at all, whoever set it. A redirect away from the
// application passes through here again, so the secret never follows it to another host.

#include <libsoup/soup.h>

#include <string_view>
#include <utility>

#include "core/client_header.hpp"
#include "host/gtk/web_extension/extension.hpp"
#include "host/gtk/web_extension/protocol.hpp"

namespace velmora::web_extension {
namespace {

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer data) {
  const auto* settings = static_cast<const Settings*>(data);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (headers == nullptr) return FALSE;  // not an HTTP request
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri != nullptr && client_header::is_app_request(uri, settings->app_scheme, settings->app_host)) {
    soup_message_headers_replace(headers, kClientHeader, settings->client_secret.c_str());
  } else {
    soup_message_headers_remove(headers, kClientHeader);
  }
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer data) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), data);
}

std::string lookup_string(GVariant* data, const char* key) {
  const char* value = nullptr;
  if (!g_variant_lookup(data, key, "&s", &value) || value == nullptr) return {};
  return value;
}

}  // namespace

Settings unpack_settings(GVariant* data) {
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE(kStartupDataType))) return {};
  return Settings{.app_scheme = lookup_string(data, kAppSchemeKey),
                  .app_host = lookup_string(data, kAppHostKey),
                  .client_secret = lookup_string(data, kClientSecretKey)};
}

void install_client_header(WebKitWebExtension* extension, Settings settings) {
  if (settings.client_secret.empty()) return;
  // Lives as long as the web process.
  auto* kept = new Settings(std::move(settings));
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), kept);
}

}  // namespace velmora::web_extension
