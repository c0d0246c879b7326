#pragma once
// An HTTP server on 127.0.0.1 (or ::1) for tests: serves the pages a test gives it and
// records every request with its headers, so a test can wait for a request and look at it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace velmora::test {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> params;  // query parameters
  std::multimap<std::string, std::string> headers;
  std::string body;
  std::chrono::steady_clock::time_point received;

  // The first value of a header (names compare case-insensitively) or "".
  std::string header(const std::string& name) const;
  std::string param(const std::string& name) const;
};

// Which loopback address a server listens on.
enum class Loopback { ipv4, ipv6 };  // 127.0.0.1, ::1

class HttpServer {
 public:
  // Port 0 picks a free ephemeral port. Throws std::runtime_error when it cannot bind.
  explicit HttpServer(std::uint16_t port = 0, Loopback address = Loopback::ipv4);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const { return m_port; }
  std::string host() const;    // "127.0.0.1" or "[::1]", as in a URL
  std::string origin() const;  // "http://<host>:<port>"

  // Serves `body` with `content_type` for GET `path`; unknown paths answer 404 with an
  // empty body (and are still recorded).
  void page(const std::string& path, std::string body,
            std::string content_type = "text/html; charset=utf-8");
  // Like page(), with another status and extra response headers (Content-Disposition, say).
  void respond(const std::string& path, int status, std::string body, std::string content_type,
               std::multimap<std::string, std::string> headers = {});

  // While held, a GET of `path` waits for release (or the server's end) before it is
  // answered: the client sits on a page that is still loading.
  void hold(const std::string& path);
  void release(const std::string& path);

  std::vector<RecordedRequest> requests() const;
  // Waits for a request matching `predicate`; returns it, or nothing at the timeout.
  std::optional<RecordedRequest> wait_for(
      const std::function<bool(const RecordedRequest&)>& predicate,
      std::chrono::milliseconds timeout);
  std::optional<RecordedRequest> wait_for_path(const std::string& path,
                                               std::chrono::milliseconds timeout);

 private:
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  std::uint16_t m_port = 0;
  Loopback m_address = Loopback::ipv4;
  mutable std::mutex m_mutex;
  struct Page {
    int status = 200;
    std::string body;
    std::string content_type;
    std::multimap<std::string, std::string> headers;
  };
  std::map<std::string, Page> m_pages;
  std::vector<RecordedRequest> m_requests;
  std::set<std::string> m_held;
  bool m_stopping = false;
  std::condition_variable m_released;
};

}  // namespace velmora::test
