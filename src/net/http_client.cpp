#include "net/http_client.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <new>

#include <curl/curl.h>

namespace velmora::net {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string_view trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// curl_global_init is not thread-safe and must run once before any handle exists.
bool global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Transfer {
  HttpResponse response;
  bool out_of_memory = false;
  bool reserved = false;
};

// Called once per header line of every response, redirects included; a status line starts
// a new response, so only the final response's headers remain.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  try {
    if (line.starts_with("HTTP/")) {
      auto& response = transfer.response;
      response.headers.clear();
      response.content_length.reset();
      response.reason.clear();
      // "HTTP/1.1 404 Not Found" or "HTTP/2 204"
      auto rest = line.substr(std::min(line.find(' '), line.size()));
      rest = trim(rest);
      int status = 0;
      auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), status);
      if (ec == std::errc()) {
        response.status = status;
        response.reason = std::string(trim(std::string_view(end, rest.data() + rest.size())));
      }
      return line.size();
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return line.size();  // the blank line ending the headers
    Header header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))};
    if (iequals(header.name, "Content-Length")) {
      transfer.response.content_length = parse_content_length(header.value);
    }
    transfer.response.headers.push_back(std::move(header));
  } catch (const std::bad_alloc&) {
    transfer.out_of_memory = true;
    return 0;
  }
  return line.size();
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  auto& body = transfer.response.body;
  size_t length = size * count;
  try {
    // The first body bytes arrive after the final response's headers, so the length known
    // now is the body's own. A length the allocator refuses is simply not reserved: the
    // buffer then grows as the data comes.
    if (!transfer.reserved) {
      transfer.reserved = true;
      if (auto expected = transfer.response.content_length; expected && *expected <= body.max_size()) {
        try {
          body.reserve(static_cast<size_t>(*expected));
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
      }
    }
    body.insert(body.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    transfer.out_of_memory = true;
    return 0;  // aborts the transfer
  }
  return length;
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  return std::ranges::any_of(headers, [&](const Header& h) { return iequals(h.name, name); });
}

}  // namespace

const std::string* HttpResponse::header(std::string_view name) const {
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (iequals(it->name, name)) return &it->value;
  }
  return nullptr;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (value.empty() || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
}

Result<HttpResponse> http_get(const HttpRequest& request) {
  if (!global_init()) return fail("could not initialise the HTTP library");
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("could not create an HTTP transfer");

  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (!grown) return false;
    header_list.release();
    header_list.reset(grown);
    return true;
  };
  for (const auto& header : request.headers) {
    // "Name:" with no value would tell libcurl to drop the header; "Name;" sends it empty.
    if (!append(header.name + (header.value.empty() ? ";" : ": " + header.value))) {
      return fail("out of memory");
    }
  }
  // Without an Accept of the caller's, libcurl would add "Accept: */*".
  if (!has_header(request.headers, "Accept") && !append("Accept:")) return fail("out of memory");

  Transfer transfer;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR,
                   request.redirects == RedirectSchemes::https_only ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // The system store (libcurl's built-in CA bundle and path) and the host name, always.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Signals are no way to time out a resolver on a worker thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (request.cancelled) {
    if (request.cancelled->load()) return fail("the request was cancelled");
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.cancelled));
  }
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  CURLcode code = curl_easy_perform(h);
  if (transfer.out_of_memory) return fail("out of memory while reading the response");
  if (code != CURLE_OK) {
    std::string message = error_text[0] ? error_text : curl_easy_strerror(code);
    return fail("error sending request for url (" + request.url + "): " + message);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<int>(status);
  if (char* url = nullptr; curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) {
    transfer.response.effective_url = url;
  }
  return std::move(transfer.response);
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
