#include "core/client_header.hpp"

#include "core/url.hpp"

namespace velmora::client_header {

bool is_app_request(std::string_view request_url, std::string_view app_scheme, std::string_view app_host) {
  if (app_host.empty()) return false;
  const auto parsed = url::parse(request_url);
  if (!parsed || !parsed->host || parsed->host->is_empty()) return false;
  std::string_view scheme = parsed->scheme;
  if (scheme == "ws") scheme = "http";
  if (scheme == "wss") scheme = "https";
  return scheme == app_scheme && url::serialize_host(*parsed->host) == app_host;
}

}  // namespace velmora::client_header
