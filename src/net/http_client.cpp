#include "net/http_client.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <stop_token>
#include <thread>

#include <libsoup/soup.h>

#include "core/ascii.hpp"
#include "glib/gobject_ptr.hpp"

namespace velmora::net {
namespace {

using glib::GObjectPtr;
using glib::UriPtr;

// The session's sources (connection clean-up, the message queue) are attached to a context
// of this call's own, so nothing of a request ever runs on the thread that happens to own
// the global default context (the UI thread).
class PrivateContext {
 public:
  PrivateContext() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }
  ~PrivateContext() {
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
    g_main_context_unref(m_context);
  }
  PrivateContext(const PrivateContext&) = delete;
  PrivateContext& operator=(const PrivateContext&) = delete;

 private:
  GMainContext* m_context;
};

// Turns the caller's flag into a GCancellable, so that a call blocked in a connect, a TLS
// handshake or a read gives up too. The flag is looked at once a second while the request
// runs; nothing wakes once it has ended.
class CancelWatch {
 public:
  explicit CancelWatch(const std::atomic<bool>* flag) : m_cancellable(g_cancellable_new()) {
    if (!flag) return;
    m_watcher = std::jthread([this, flag](std::stop_token stop) {
      std::mutex mutex;
      std::unique_lock lock(mutex);
      while (!flag->load()) {
        m_wake.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
        if (stop.stop_requested()) return;
      }
      g_cancellable_cancel(m_cancellable.get());
    });
  }
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;

  GCancellable* cancellable() const { return m_cancellable.get(); }

 private:
  GObjectPtr<GCancellable> m_cancellable;
  std::condition_variable_any m_wake;
  std::jthread m_watcher;  // last: stopped and joined before what it uses goes
};

// A session that sends nothing of its own: no User-Agent, Accept-Language or
// Accept-Encoding, no content decoding (the body arrives as the server sent it), no
// cookies. Certificates are checked against the default TLS database, the system store,
// and the host name against the certificate; a failed check fails the connection, since
// nothing handles "accept-certificate". Proxies are the system's (the default resolver the
// web engine uses too), so the update check goes wherever the application page can.
GObjectPtr<SoupSession> make_session() {
  GObjectPtr<SoupSession> session(soup_session_new());
  soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
  soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_SNIFFER);
  soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_COOKIE_JAR);
  soup_session_set_user_agent(session.get(), nullptr);
  soup_session_set_accept_language_auto(session.get(), FALSE);
  return session;
}

// libsoup's parsing flags for http(s) addresses, as the enum the GUri functions take.
constexpr GUriFlags kHttpUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

bool is_token_char(char c) {
  return ascii::is_alphanumeric(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header that would change the request's framing (a line break in its value) or is not a
// field at all must not go out; libsoup itself would drop it with only a warning.
bool is_valid_header(const Header& header) {
  return !header.name.empty() && std::ranges::all_of(header.name, is_token_char) &&
         std::ranges::none_of(header.value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// The session adds "Connection: Keep-Alive" to every request just before "starting" (HTTP/1.1
// keeps connections alive anyway); a field the caller did not give goes again here.
void on_starting(SoupMessage* message, gpointer caller_sets_connection) {
  if (!caller_sets_connection) soup_message_headers_remove(soup_message_get_request_headers(message), "Connection");
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  return std::ranges::any_of(headers, [&](const Header& h) { return ascii::equals_ignoring_case(h.name, name); });
}

// The Host field of an address: the host, bracketed when it is an IPv6 address, and the port
// unless it is the scheme's own.
std::string host_field(GUri* uri) {
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  const int port = g_uri_get_port(uri);
  const int default_port = g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 ? 443 : 80;
  if (port > 0 && port != default_port) host += ":" + std::to_string(port);
  return host;
}

bool is_redirect(unsigned status) {
  return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_http_scheme(const char* scheme) {
  return scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
}

// The address as errors show it: a password in it is left out.
std::string shown_url(const std::string& url, GUri* parsed) {
  if (!parsed || !g_uri_get_password(parsed)) return url;
  g_autofree char* text = g_uri_to_string_partial(parsed, G_URI_HIDE_PASSWORD);
  return text;
}

std::vector<Header> response_headers(SoupMessage* message) {
  std::vector<Header> headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_message_get_response_headers(message));
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) headers.push_back({name, value});
  return headers;
}

// Reads the whole body, into a buffer reserved once when the length is known. A length
// the allocator refuses is simply not reserved: the buffer then grows as the data comes.
Result<void> read_body(GInputStream* stream, GCancellable* cancellable, const std::atomic<bool>* cancelled,
                       HttpResponse& response, const std::string& url) {
  auto& body = response.body;
  if (auto expected = response.content_length; expected && *expected <= body.max_size()) {
    try {
      body.reserve(static_cast<size_t>(*expected));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
  }
  constexpr size_t kChunk = 64 * 1024;
  for (;;) {
    if (cancelled && cancelled->load()) return fail("the request was cancelled");
    const size_t filled = body.size();
    try {
      body.resize(filled + std::min(kChunk, std::max(body.capacity() - filled, size_t{4096})));
    } catch (const std::bad_alloc&) {
      return fail("out of memory while reading the response");
    } catch (const std::length_error&) {
      return fail("out of memory while reading the response");
    }
    g_autoptr(GError) error = nullptr;
    gssize got = g_input_stream_read(stream, body.data() + filled, body.size() - filled, cancellable, &error);
    if (got < 0) {
      body.resize(filled);
      if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return fail("the request was cancelled");
      return fail("error sending request for url (" + url + "): error reading the body: " + error->message);
    }
    body.resize(filled + static_cast<size_t>(got));
    if (got == 0) return {};
  }
}

}  // namespace

const std::string* HttpResponse::header(std::string_view name) const {
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (ascii::equals_ignoring_case(it->name, name)) return &it->value;
  }
  return nullptr;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (value.empty() || !ascii::is_all_digits(value)) {
    return std::nullopt;
  }
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
}

Result<HttpResponse> http_get(const HttpRequest& request) {
  if (request.cancelled && request.cancelled->load()) return fail("the request was cancelled");
  for (const auto& header : request.headers) {
    if (!is_valid_header(header)) return fail("a request header is not a valid HTTP field");
  }

  UriPtr first(g_uri_parse(request.url.c_str(), kHttpUriFlags, nullptr));
  const std::string url = shown_url(request.url, first.get());
  auto failure = [&url](std::string_view reason) {
    return fail("error sending request for url (" + url + "): " + std::string(reason));
  };
  if (!first) return failure("invalid URL");

  PrivateContext context;
  CancelWatch watch(request.cancelled);
  GObjectPtr<SoupSession> session = make_session();

  // Redirects are followed here rather than by the session, which would follow any scheme
  // change its own rules allow and stop only after twenty.
  UriPtr target = std::move(first);
  for (long redirects = 0;; ++redirects) {
    if (!is_http_scheme(g_uri_get_scheme(target.get()))) {
      return failure(std::string("unsupported URL scheme \"") + g_uri_get_scheme(target.get()) + "\"");
    }
    GObjectPtr<SoupMessage> message(soup_message_new_from_uri(SOUP_METHOD_GET, target.get()));
    if (!message) return failure("invalid URL");
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    // Host first, as HTTP/1.1 asks; left to the session it would come after the caller's.
    if (!has_header(request.headers, "Host")) soup_message_headers_append(headers, "Host", host_field(target.get()).c_str());
    for (const auto& header : request.headers) {
      soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    g_signal_connect(message.get(), "starting", G_CALLBACK(on_starting),
                     GINT_TO_POINTER(has_header(request.headers, "Connection")));

    g_autoptr(GError) error = nullptr;
    GObjectPtr<GInputStream> stream(soup_session_send(session.get(), message.get(), watch.cancellable(), &error));
    if (!stream) {
      if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return fail("the request was cancelled");
      return failure(error ? error->message : "no response");
    }

    const unsigned status = soup_message_get_status(message.get());
    const char* location =
        soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
    if (is_redirect(status) && location) {
      g_input_stream_close(stream.get(), nullptr, nullptr);
      if (redirects == kMaxRedirects) {
        return failure("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed");
      }
      UriPtr next(g_uri_parse_relative(target.get(), location, kHttpUriFlags, nullptr));
      if (!next) return failure("the redirect's Location is not a valid URL");
      const char* scheme = g_uri_get_scheme(next.get());
      if (!is_http_scheme(scheme)) return failure("a redirect leads to an unsupported scheme");
      if (request.redirects == RedirectSchemes::https_only && g_ascii_strcasecmp(scheme, "https") != 0) {
        return failure(std::string("a redirect leaves https for ") + scheme);
      }
      target = std::move(next);
      continue;
    }

    HttpResponse response;
    try {
      response.status = static_cast<int>(status);
      if (const char* reason = soup_message_get_reason_phrase(message.get())) response.reason = reason;
      response.headers = response_headers(message.get());
      for (const auto& header : response.headers) {
        if (ascii::equals_ignoring_case(header.name, "Content-Length")) response.content_length = parse_content_length(header.value);
      }
      g_autofree char* effective = g_uri_to_string(soup_message_get_uri(message.get()));
      response.effective_url = effective;
    } catch (const std::bad_alloc&) {
      return fail("out of memory while reading the response");
    }
    TRY(read_body(stream.get(), watch.cancellable(), request.cancelled, response, url));
    return response;
  }
}

std::optional<std::string_view> standard_reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

}  // namespace velmora::net
