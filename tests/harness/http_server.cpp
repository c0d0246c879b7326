/*
 * Runs an HTTP server for tests on a thread of its own, answering requests from a table of pages
 * that the test fills and recording each request in order. GET and POST handlers record a request
 * first; GET then waits on a condition variable while its path is held, looks up the page and
 * answers 404 when none is set, and POST always answers 204. Page, hold and request lists share
 * one mutex with the handlers. The destructor sets a stopping flag and wakes held requests before
 * stopping and joining the server thread.
 */
#include "harness/http_server.hpp"

#include <httplib.h>
#include <strings.h>

#include <optional>
#include <stdexcept>

#include "harness/wait.hpp"

namespace velmora::test {

std::string RecordedRequest::header(const std::string& name) const {
  // Scans all headers and returns the first name that matches case-insensitively, or "" when none
  // does.
  for (const auto& [key, value] : headers)
    if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return {};
}

std::string RecordedRequest::param(const std::string& name) const {
  // Returns "" when the parameter is absent; with a repeated name, find yields one of its values.
  auto it = params.find(name);
  return it == params.end() ? std::string{} : it->second;
}

HttpServer::HttpServer(std::uint16_t port, Loopback address)
    : m_server(std::make_unique<httplib::Server>()), m_address(address) {
  // Requests are recorded as they arrive, before a held page is answered.
  const auto record = [this](const httplib::Request& request) {
    // The copy is built before locking, so the mutex is held only for the push.
    RecordedRequest entry{.method = request.method,
                          .path = request.path,
                          .params = {request.params.begin(), request.params.end()},
                          .headers = {request.headers.begin(), request.headers.end()},
                          .body = request.body,
                          .received = std::chrono::steady_clock::now()};
    std::lock_guard lock(m_mutex);
    m_requests.push_back(std::move(entry));
  };
  // Recording comes before the wait, so a test sees a held request while its client is still
  // waiting.
  m_server->Get(".*", [this, record](const httplib::Request& request, httplib::Response& response) {
    record(request);
    std::unique_lock lock(m_mutex);
    // The lock stays held from here on, so the page is read consistently while the response is
    // built.
    m_released.wait(lock, [&] { return m_stopping || !m_held.contains(request.path); });
    auto it = m_pages.find(request.path);
    if (it == m_pages.end()) {
      response.status = 404;
      return;
    }
    const Page& page = it->second;
    response.status = page.status;
    // Every GET answer, including one with extra headers, is marked not to be cached.
    response.set_header("Cache-Control", "no-store");
    for (const auto& [name, value] : page.headers) response.set_header(name, value);
    response.set_content(page.body, page.content_type);
  });
  // POST records and answers 204 whatever pages or holds are set.
  m_server->Post(".*", [record](const httplib::Request& request, httplib::Response& response) {
    record(request);
    response.status = 204;
  });
  const char* const listen_on = address == Loopback::ipv6 ? "::1" : "127.0.0.1";
  if (port == 0) {
    // A return value of zero or less means no port could be bound; otherwise it is the chosen
    // port, which port() then reports.
    const int bound = m_server->bind_to_any_port(listen_on);
    if (bound <= 0) throw std::runtime_error(std::string("cannot bind an HTTP server on ") + listen_on);
    m_port = static_cast<std::uint16_t>(bound);
  } else {
    if (!m_server->bind_to_port(listen_on, port))
      throw std::runtime_error("cannot bind " + host() + ":" + std::to_string(port));
    m_port = port;
  }
  // Binding happens before the thread starts, so the port is known when the constructor returns.
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(m_mutex);
    // Setting the flag under the lock and then notifying lets every held GET finish, so stop() and
    // join do not wait on a handler blocked forever.
    m_stopping = true;
  }
  m_released.notify_all();
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
}

std::string HttpServer::host() const { return m_address == Loopback::ipv6 ? "[::1]" : "127.0.0.1"; }

std::string HttpServer::origin() const { return "http://" + host() + ":" + std::to_string(m_port); }

void HttpServer::page(const std::string& path, std::string body, std::string content_type) {
  std::lock_guard lock(m_mutex);
  // Setting a path again replaces its page and any extra headers with status 200.
  m_pages[path] = {.status = 200, .body = std::move(body), .content_type = std::move(content_type), .headers = {}};
}

void HttpServer::respond(const std::string& path, int status, std::string body, std::string content_type,
                         std::multimap<std::string, std::string> headers) {
  std::lock_guard lock(m_mutex);
  m_pages[path] = {.status = status, .body = std::move(body), .content_type = std::move(content_type),
                   .headers = std::move(headers)};
}

void HttpServer::hold(const std::string& path) {
  std::lock_guard lock(m_mutex);
  m_held.insert(path);
}

void HttpServer::release(const std::string& path) {
  {
    std::lock_guard lock(m_mutex);
    m_held.erase(path);
  }
  // Notifying all wakes every waiting GET; each rechecks its own path, so requests for paths still
  // held go back to waiting.
  m_released.notify_all();
}

std::vector<RecordedRequest> HttpServer::requests() const {
  std::lock_guard lock(m_mutex);
  // Returns a copy, so the caller can read it while the server keeps recording.
  return m_requests;
}

std::optional<RecordedRequest> HttpServer::wait_for(
    const std::function<bool(const RecordedRequest&)>& predicate,
    std::chrono::milliseconds timeout) {
  std::optional<RecordedRequest> found;
  // The check scans from the oldest request and keeps the first match; if it never matches, found
  // stays empty.
  wait_until(timeout, [&] {
    std::lock_guard lock(m_mutex);
    for (const auto& request : m_requests)
      if (predicate(request)) {
        found = request;
        return true;
      }
    return false;
  });
  return found;
}

std::optional<RecordedRequest> HttpServer::wait_for_path(const std::string& path,
                                                         std::chrono::milliseconds timeout) {
  // Compares the path exactly, without the query string.
  return wait_for([&](const RecordedRequest& request) { return request.path == path; }, timeout);
}

}  // namespace velmora::test
