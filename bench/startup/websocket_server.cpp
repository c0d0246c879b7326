/*
 * Runs a libsoup WebSocket server on a private GLib main context, driven by a thread of its own.
 * The constructor starts that thread and blocks until serve() reports either a bound port or a
 * listen error. The destructor queues a quit onto the loop and joins. m_open is used only on the
 * loop thread, while the count, readiness and error are shared under m_mutex and signalled through
 * m_changed.
 */
#include "websocket_server.hpp"

#include <libsoup/soup.h>

#include <stdexcept>

namespace velmora::bench {

WebSocketServer::WebSocketServer() : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
  m_thread = std::thread([this] { serve(); });
  std::unique_lock lock(m_mutex);
  // Waiting for m_ready guarantees m_port and m_error are set before the constructor returns or
  // throws.
  m_changed.wait(lock, [this] { return m_ready; });
  if (!m_error.empty()) {
    lock.unlock();
    // On error serve() skips the loop and tears itself down, so this join returns without a quit.
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
    throw std::runtime_error("WebSocket server: " + m_error);
  }
}

WebSocketServer::~WebSocketServer() {
  // The quit runs on the loop thread through m_context, so no loop state is touched from the
  // caller's thread.
  g_main_context_invoke(
      m_context, [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      m_loop);
  m_thread.join();
  g_main_loop_unref(m_loop);
  g_main_context_unref(m_context);
}

void WebSocketServer::serve() {
  // Made thread-default so the server created next attaches its sources to m_context, not the
  // global default context.
  g_main_context_push_thread_default(m_context);
  m_server = soup_server_new("server-header", "velmora-bench", nullptr);
  soup_server_add_websocket_handler(
      m_server, "/ws", nullptr, nullptr,
      [](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection, gpointer data) {
        auto* self = static_cast<WebSocketServer*>(data);
        // The extra reference held by m_open is dropped by the closed handler or at shutdown.
        self->m_open = g_slist_prepend(self->m_open, g_object_ref(connection));
        g_signal_connect(connection, "closed", G_CALLBACK(+[](SoupWebsocketConnection* closed, gpointer data) {
                           auto* self = static_cast<WebSocketServer*>(data);
                           self->m_open = g_slist_remove(self->m_open, closed);
                           g_object_unref(closed);
                         }),
                         self);
        // Counts opens only and is never decremented; locked because wait_for_connections reads it
        // from other threads.
        std::lock_guard lock(self->m_mutex);
        ++self->m_connections;
        self->m_changed.notify_all();
      },
      this, nullptr);
  GError* error = nullptr;
  // Port 0 lets the system pick a port, which is then read from the first listening URI.
  if (soup_server_listen_local(m_server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    GSList* uris = soup_server_get_uris(m_server);
    m_port = uris ? static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  {
    std::lock_guard lock(m_mutex);
    if (error) m_error = error->message;
    m_ready = true;
    m_changed.notify_all();
  }
  if (!error) g_main_loop_run(m_loop);
  g_clear_error(&error);
  for (GSList* open = m_open; open; open = open->next) {
    // Disconnecting first keeps the closed handler from removing and unreffing the same connection
    // again.
    g_signal_handlers_disconnect_by_data(open->data, this);
    g_object_unref(open->data);
  }
  g_slist_free(m_open);
  m_open = nullptr;
  soup_server_disconnect(m_server);
  g_object_unref(m_server);
  g_main_context_pop_thread_default(m_context);
}

std::string WebSocketServer::url() const { return "ws://127.0.0.1:" + std::to_string(m_port) + "/ws"; }

int WebSocketServer::connections() const {
  std::lock_guard lock(m_mutex);
  return m_connections;
}

bool WebSocketServer::wait_for_connections(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_connections >= count; });
}

void WebSocketServer::broadcast(const std::string& text) {
  struct Send {
    WebSocketServer* self;
    std::string text;
  };
  // The text is copied into Send so it outlives this call; the destroy notify frees it after the
  // callback runs.
  g_main_context_invoke_full(
      m_context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* send = static_cast<Send*>(data);
        for (GSList* open = send->self->m_open; open; open = open->next) {
          auto* connection = SOUP_WEBSOCKET_CONNECTION(open->data);
          if (soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN)
            soup_websocket_connection_send_text(connection, send->text.c_str());
        }
        return G_SOURCE_REMOVE;
      },
      new Send{this, text}, [](gpointer data) { delete static_cast<Send*>(data); });
}

}  // namespace velmora::bench
