#pragma once
// A WebSocket server on 127.0.0.1 (an ephemeral port) for benchmark pages, on a thread of
// its own: it counts the connections pages open and sends text to every open one.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

using GMainContext = struct _GMainContext;
using GMainLoop = struct _GMainLoop;
using SoupServer = struct _SoupServer;
using GSList = struct _GSList;

namespace velmora::bench {

class WebSocketServer {
 public:
  // Throws std::runtime_error when it cannot listen.
  WebSocketServer();
  ~WebSocketServer();
  WebSocketServer(const WebSocketServer&) = delete;
  WebSocketServer& operator=(const WebSocketServer&) = delete;

  // "ws://127.0.0.1:<port>/ws"
  std::string url() const;

  // Connections opened since the server started (closed ones included).
  int connections() const;
  // Waits until `count` connections have been opened; false at the timeout.
  bool wait_for_connections(int count, std::chrono::milliseconds timeout);

  // Sends `text` to every open connection.
  void broadcast(const std::string& text);

 private:
  void serve();

  GMainContext* m_context = nullptr;
  GMainLoop* m_loop = nullptr;
  SoupServer* m_server = nullptr;
  GSList* m_open = nullptr;  // SoupWebsocketConnection*, touched on the server's thread only
  std::uint16_t m_port = 0;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_connections = 0;
  bool m_ready = false;
  std::string m_error;
};

}  // namespace velmora::bench
