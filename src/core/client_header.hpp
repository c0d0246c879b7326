#pragma once
// Which requests carry the client header: the application's own, and no other.

#include <string_view>

namespace velmora::client_header {

// Whether a request to `request_url` is one of the application's own: it parses, its
// scheme (ws read as http, wss as https) equals `app_scheme`, and its host as serialised
// ("chat.example.com", "[::1]") equals `app_host`. Ports are not compared.
bool is_app_request(std::string_view request_url, std::string_view app_scheme, std::string_view app_host);

}  // namespace velmora::client_header
