/*
 * Decides through start_single_instance whether this process is the first copy, and keeps the
 * server only in that case. serve then watches the listening socket from the application's event
 * loop. Each wakeup accepts the pending hand-over connections and files each one under a rising
 * id, with its own readable watch and a timer that drops it at its deadline. Readable data goes to
 * the connection, complete launches go to the stored handler, and a finished connection is erased.
 * release tears down connections, then the listen watch, then the server.
 */
#include "host/posix/socket_single_instance.hpp"

#include <chrono>

namespace velmora::posix {

SocketSingleInstance::SocketSingleInstance(SingleInstanceOptions options) : m_options(std::move(options)) {}

SocketSingleInstance::~SocketSingleInstance() { release(); }

void SocketSingleInstance::release() {
  // Connections and watches first, then the server (socket file, then lock).
  m_connections.clear();
  m_listen_watch.reset();
  m_server.reset();
}

Result<host::SingleInstance::Role> SocketSingleInstance::claim(std::span<const std::string> args) {
  auto outcome = TRY(start_single_instance(m_options, launch_arguments(args), current_working_dir(),
                                           activation_token_from_environment()));
  // Handed over, or the running copy could not be reached: either way this copy is done.
  if (!outcome.server) return Role::handed_over;
  m_server.emplace(std::move(*outcome.server));
  return Role::first;
}

void SocketSingleInstance::serve(host::Application& app, host::SecondLaunchHandler on_launch) {
  // m_server is empty for a handed-over copy and after release, so there is nothing to watch then.
  if (!m_server) return;
  m_on_launch = std::move(on_launch);
  // The callback captures this and app, so both must outlive the watch; release and the destructor
  // drop it before the server.
  m_listen_watch = app.watch_readable(m_server->listen_fd(), [this, &app] { accept_pending(app); });
}

void SocketSingleInstance::accept_pending(host::Application& app) {
  for (auto& handover : m_server->accept_pending()) {
    // Ids grow with every accept, so the first entry is the oldest connection.
    if (m_connections.size() >= kMaxConnections) m_connections.erase(m_connections.begin());
    const std::uint64_t id = m_next_id++;
    // The time left may already be zero or negative when the sender's deadline has passed before
    // this accept.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        handover->deadline() - std::chrono::steady_clock::now());
    Connection& connection = m_connections[id];
    connection.readable = app.watch_readable(handover->fd(), [this, id] { on_connection_readable(id); });
    connection.deadline = app.run_after(left, [this, id] { m_connections.erase(id); });
    connection.handover = std::move(handover);
  }
}

void SocketSingleInstance::on_connection_readable(std::uint64_t id) {
  auto it = m_connections.find(id);
  // The lookup by id covers a connection already erased by its deadline timer or by eviction.
  if (it == m_connections.end()) return;
  const auto step = it->second.handover->on_readable([this](host::SecondLaunch launch) {
    if (m_on_launch) m_on_launch(std::move(launch));
  });
  // Any other step keeps the connection and its watches for the next readable wakeup.
  if (step == HandoverConnection::Step::finished) m_connections.erase(id);
}

}  // namespace velmora::posix
