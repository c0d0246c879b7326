#pragma once
// URLs as the URL Standard defines them (https://url.whatwg.org/): the URL record, the
// basic URL parser, the URL serializer, origins, and the values the URL API exposes.
//
// Everything here takes and gives UTF-8. Input that is not valid UTF-8 is decoded with
// replacement first (each invalid sequence becomes U+FFFD), as a browser's URL constructor
// sees it. Parsing never throws; a failure is std::nullopt, with no reason attached, since
// the only reason the parser has is the validation error list, which it does not keep.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/url_host.hpp"

namespace velmora::url {

// A URL whose path is a list of segments ("https://a/b/c": «"b", "c"») or, for a URL with
// an opaque path, one string ("mailto:x@y": "x@y").
using PathSegments = std::vector<std::string>;
using OpaquePath = std::string;

// https://url.whatwg.org/#concept-url
struct Url {
  std::string scheme;                 // ASCII lowercase, without the ":"
  std::string username;               // percent-encoded
  std::string password;               // percent-encoded
  std::optional<Host> host;           // null for "mailto:x" and "sc:/x"
  std::optional<std::uint16_t> port;  // null when absent or the scheme's default
  std::variant<PathSegments, OpaquePath> path = PathSegments{};
  std::optional<std::string> query;     // percent-encoded, without the "?"
  std::optional<std::string> fragment;  // percent-encoded, without the "#"

  // "ftp", "file", "http", "https", "ws" or "wss".
  bool is_special() const;
  bool has_opaque_path() const { return std::holds_alternative<OpaquePath>(path); }
  // A username or password that is not empty.
  bool includes_credentials() const { return !username.empty() || !password.empty(); }

  friend bool operator==(const Url&, const Url&) = default;
};

// The default port of a special scheme; null for "file" and every other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// The basic URL parser, without a state override: parses `input` on its own, or against
// `base` when given (a relative reference needs one). Fails where the URL Standard's
// parser returns failure: no scheme and no usable base, a special URL with an empty host,
// credentials followed by no host, a host that does not parse, a port above 65535 or with
// anything but digits.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
// Parses `base` first; fails when `base` fails.
std::optional<Url> parse(std::string_view input, std::string_view base);

enum class ExcludeFragment { no, yes };

// The URL serializer (the href).
std::string serialize(const Url& url, ExcludeFragment exclude_fragment = ExcludeFragment::no);

// The URL path serializer: "/a/b" for a list of segments, the opaque path as it is.
std::string serialize_path(const Url& url);

// https://url.whatwg.org/#concept-origin. An opaque origin (no tuple) is a fresh,
// unique one each time: two opaque origins are never the same origin.
struct TupleOrigin {
  std::string scheme;
  Host host;
  std::optional<std::uint16_t> port;  // null when the scheme's default
  friend bool operator==(const TupleOrigin&, const TupleOrigin&) = default;
};

struct Origin {
  std::optional<TupleOrigin> tuple;  // nullopt: an opaque origin

  bool is_opaque() const { return !tuple.has_value(); }
  // The ASCII serialization: "null" for an opaque origin, otherwise
  // scheme "://" host, then ":" port when the port is not the scheme's default.
  std::string ascii_serialization() const;
};

// A URL's origin: a tuple for ftp, http, https, ws and wss; for blob, the origin of the
// http(s) URL inside it; opaque for file and every other scheme.
Origin origin(const Url& url);

// Same origin: both tuples, equal in scheme, host and port. Opaque origins never are.
bool same_origin(const Origin& a, const Origin& b);

// The values of the URL API's getters, as a script in a page sees them.
namespace api {
std::string href(const Url& url);
std::string origin(const Url& url);
std::string protocol(const Url& url);  // scheme + ":"
std::string username(const Url& url);
std::string password(const Url& url);
std::string host(const Url& url);      // hostname, then ":" port when there is one
std::string hostname(const Url& url);
std::string port(const Url& url);      // "" when null
std::string pathname(const Url& url);
std::string search(const Url& url);    // "" or "?" + query
std::string hash(const Url& url);      // "" or "#" + fragment
}  // namespace api

}  // namespace velmora::url
