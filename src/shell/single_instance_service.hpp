#pragma once
// The single-instance service: the first service to start. A second copy hands its launch
// to the running copy and ends the build with status 0 before any window exists; the first
// copy keeps the lock and answers later launches from its event loop, one connection at a
// time and never blocking on a slow or silent sender, nor holding more than a few at once.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/application.hpp"
#include "host/posix/single_instance.hpp"

namespace velmora {

class SingleInstanceService final : public host::Service {
 public:
  using SecondInstanceHandler = std::function<void(host::Application& app, std::vector<std::string> args,
                                                   std::string working_dir, std::string activation_token)>;

  // `launch_args` are this launch's arguments, program path first; `options` name the
  // lock and socket (the defaults are the program's own).
  SingleInstanceService(std::vector<std::string> launch_args, SecondInstanceHandler on_second_instance,
                        posix::SingleInstanceOptions options = {});
  ~SingleInstanceService() override;

  std::string_view name() const override { return "single-instance"; }
  Result<host::ServiceStart> start(host::Application& app) override;
  // Removes the socket and releases the lock: an update's installer is about to start the
  // program again, and that copy must not hand its launch over to this one.
  void before_process_exit() override;

  // Connections being read right now.
  std::size_t open_connections() const { return m_connections.size(); }

  // At most this many connections are read at once. Real launches at the same moment fit
  // many times over; a peer that opens more only pushes out the oldest connections, so the
  // memory (each may buffer a whole message) and descriptors held stay bounded.
  static constexpr std::size_t kMaxConnections = 16;

 private:
  struct Connection {
    std::unique_ptr<posix::HandoverConnection> handover;
    std::unique_ptr<host::Watch> readable;
    std::unique_ptr<host::Watch> deadline;
  };

  void accept_pending(host::Application& app);
  void on_connection_readable(host::Application& app, std::uint64_t id);

  std::vector<std::string> m_launch_args;
  SecondInstanceHandler m_on_second_instance;
  posix::SingleInstanceOptions m_options;
  std::optional<posix::SingleInstanceServer> m_server;
  // Declared after the server so that the watches go before the descriptors they watch.
  std::unique_ptr<host::Watch> m_listen_watch;
  std::map<std::uint64_t, Connection> m_connections;
  std::uint64_t m_next_id = 0;
};

// The shell's reaction to a second launch: hands the launch's activation token (when it has
// one) to window `main`, then calls `show_main_window`. Arguments and working directory are
// not used.
void on_second_instance(host::Application& app, std::string_view activation_token,
                        const std::function<void()>& show_main_window);

// This launch's arguments as a second launch sends them: the running executable's path
// first (empty when it cannot be read), then `args`.
std::vector<std::string> launch_arguments(std::span<const std::string> args);

}  // namespace velmora
