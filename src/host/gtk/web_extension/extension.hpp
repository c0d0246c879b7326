#pragma once
// The web-process side of the host: the page bridge in every frame and the client header
// on the application's requests. Runs inside each web process of the shell's web context.

#include <webkit2/webkit-web-extension.h>

#include <string>

namespace velmora::web_extension {

struct Settings {
  std::string app_scheme;     // "https"
  std::string app_host;       // "chat.example.com"
  std::string client_secret;  // empty: no header is set or removed
};

// Reads the start-up data; a missing or mistyped entry stays empty.
Settings unpack_settings(GVariant* data);

// Installs `window.velmoraHost` in the main world of every frame of every page.
void install_page_bridge(WebKitWebExtension* extension);
// Sets the client header on application requests and strips it from all others.
void install_client_header(WebKitWebExtension* extension, Settings settings);

// The application-origin test for a request URI: the scheme, with ws mapped to http and
// wss to https, equals the application's, and the host equals the application's.
// Ports are not compared.
bool is_app_origin_uri(const Settings& settings, const char* uri);

}  // namespace velmora::web_extension
