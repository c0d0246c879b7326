#pragma once
// host::SingleInstance over the lock file and Unix socket of single_instance.hpp: the first
// copy watches the socket from the application's event loop and reads each sender's
// message as it arrives, one connection at a time, dropping a sender at its deadline and
// never holding more than a few at once.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/application.hpp"
#include "host/posix/single_instance.hpp"
#include "host/system.hpp"

namespace velmora::posix {

class SocketSingleInstance final : public host::SingleInstance {
 public:
  // `options` name the lock and the socket (the defaults are the program's own).
  explicit SocketSingleInstance(SingleInstanceOptions options = {});
  ~SocketSingleInstance() override;

  Result<Role> claim(std::span<const std::string> args) override;
  void serve(host::Application& app, host::SecondLaunchHandler on_launch) override;
  void release() override;

  // Connections being read right now.
  std::size_t open_connections() const { return m_connections.size(); }

  // At most this many connections are read at once. Real launches at the same moment fit
  // many times over; a peer that opens more only pushes out the oldest connections, so the
  // memory (each may buffer a whole message) and descriptors held stay bounded.
  static constexpr std::size_t kMaxConnections = 16;

 private:
  struct Connection {
    std::unique_ptr<HandoverConnection> handover;
    std::unique_ptr<host::Watch> readable;
    std::unique_ptr<host::Watch> deadline;
  };

  void accept_pending(host::Application& app);
  void on_connection_readable(std::uint64_t id);

  SingleInstanceOptions m_options;
  host::SecondLaunchHandler m_on_launch;
  std::optional<SingleInstanceServer> m_server;
  // Declared after the server so that the watches go before the descriptors they watch.
  std::unique_ptr<host::Watch> m_listen_watch;
  std::map<std::uint64_t, Connection> m_connections;
  std::uint64_t m_next_id = 0;
};

}  // namespace velmora::posix
