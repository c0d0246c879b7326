/*
 * Parses the URL and applies the navigation rules' app-origin test; a URL that does not parse is
 * never the application's.
 */
#include "core/client_header.hpp"

#include "core/navigation.hpp"
#include "core/url.hpp"

namespace velmora::client_header {

bool is_app_request(std::string_view request_url, std::string_view app_scheme, std::string_view app_host) {
  const auto parsed = url::parse(request_url);
  return parsed && navigation::is_app_origin_url(*parsed, app_scheme, app_host);
}

}  // namespace velmora::client_header
