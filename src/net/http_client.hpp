#pragma once
// A small HTTPS client for the update component: one GET at a time, the whole body into one
// buffer. Server certificates are always checked against the system certificate store and
// the host name is always verified; there is deliberately no switch to relax either.
//
// Safe to call from any thread, several at once: each call runs on the calling thread with
// an HTTP session and a main context of its own, and never touches the default main context.
// Proxies are the system's, as for the web engine; no cookie is kept and no body is decoded.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace velmora::net {

struct Header {
  std::string name;
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};

// Redirects are followed (http and https only) up to this many times; one more fails the
// request.
inline constexpr long kMaxRedirects = 10;

// Which schemes a redirect may lead to.
enum class RedirectSchemes { http_and_https, https_only };

struct HttpRequest {
  std::string url;
  // Sent exactly as given; fields of one name keep their order (the order of fields of
  // different names means nothing in HTTP, and the library may group them). The client
  // adds only what HTTP itself requires (Host); it sends no Accept, User-Agent,
  // Accept-Encoding or Accept-Language of its own. A name that is not an HTTP token or a
  // value with a line break fails the request before anything is sent.
  std::vector<Header> headers;
  // https_only: a redirect to any other scheme fails the request, so that what was asked
  // for over TLS never comes back in the clear.
  RedirectSchemes redirects = RedirectSchemes::http_and_https;
  // When set and true, the request gives up as soon as it notices (at least once a second),
  // with an error: the program is exiting and will not wait for the network.
  const std::atomic<bool>* cancelled = nullptr;
};

struct HttpResponse {
  int status = 0;
  std::string reason;            // as the server sent it (HTTP/2 sends none: empty or the standard phrase)
  std::vector<Header> headers;   // of the final response, after any redirects
  std::optional<std::uint64_t> content_length;  // a plain decimal Content-Length, if any
  std::vector<std::uint8_t> body;
  std::string effective_url;     // where the final response came from

  // The last header of that name (ASCII case-insensitive), or nullptr.
  const std::string* header(std::string_view name) const;
};

// Performs a GET. Transport, TLS and redirect-limit failures are errors; any HTTP status,
// 4xx and 5xx included, is a response. The body buffer is reserved once from a valid
// Content-Length so a large download is not copied while it grows.
Result<HttpResponse> http_get(const HttpRequest& request);

// The standard reason phrase of an HTTP status code (RFC 9110 and the IANA registry),
// or nullopt for a code without one.
std::optional<std::string_view> standard_reason_phrase(int status);

// A Content-Length value made only of decimal digits that fits in 64 bits, else nullopt.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace velmora::net
