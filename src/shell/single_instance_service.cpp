#include "shell/single_instance_service.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "core/identity.hpp"
#include "host/posix/own_executable.hpp"

namespace velmora {

SingleInstanceService::SingleInstanceService(std::vector<std::string> launch_args,
                                             SecondInstanceHandler on_second_instance,
                                             posix::SingleInstanceOptions options)
    : m_launch_args(std::move(launch_args)),
      m_on_second_instance(std::move(on_second_instance)),
      m_options(std::move(options)) {}

SingleInstanceService::~SingleInstanceService() {
  // Connections and watches first, then the server (socket file, then lock).
  m_connections.clear();
  m_listen_watch.reset();
}

void SingleInstanceService::before_process_exit() {
  m_connections.clear();
  m_listen_watch.reset();
  m_server.reset();
}

Result<host::ServiceStart> SingleInstanceService::start(host::Application& app) {
  auto outcome = TRY(posix::start_single_instance(m_options, m_launch_args, posix::current_working_dir(),
                                                  posix::activation_token_from_environment()));
  // Handed over, or the running copy could not be reached: either way this copy is done.
  if (!outcome.server) return host::ServiceStart::end(0);
  m_server.emplace(std::move(*outcome.server));
  m_listen_watch = app.watch_readable(m_server->listen_fd(), [this, &app] { accept_pending(app); });
  return host::ServiceStart::proceed();
}

void SingleInstanceService::accept_pending(host::Application& app) {
  if (!m_server) return;
  for (auto& handover : m_server->accept_pending()) {
    // Ids grow with every accept, so the first entry is the oldest connection.
    if (m_connections.size() >= kMaxConnections) m_connections.erase(m_connections.begin());
    const std::uint64_t id = m_next_id++;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(handover->deadline() -
                                                                            std::chrono::steady_clock::now());
    Connection& connection = m_connections[id];
    connection.readable =
        app.watch_readable(handover->fd(), [this, &app, id] { on_connection_readable(app, id); });
    connection.deadline = app.run_after(left, [this, id] { m_connections.erase(id); });
    connection.handover = std::move(handover);
  }
}

void SingleInstanceService::on_connection_readable(host::Application& app, std::uint64_t id) {
  auto it = m_connections.find(id);
  if (it == m_connections.end()) return;
  const auto step = it->second.handover->on_readable(
      [this, &app](std::vector<std::string> args, std::string working_dir, std::string token) {
        if (m_on_second_instance) m_on_second_instance(app, std::move(args), std::move(working_dir), std::move(token));
      });
  if (step == posix::HandoverConnection::Step::finished) m_connections.erase(id);
}

void on_second_instance(host::Application& app, std::string_view activation_token,
                        const std::function<void()>& show_main_window) {
  if (!activation_token.empty()) {
    if (host::Window* window = app.window(identity::kMainWindowLabel)) (void)window->set_startup_id(activation_token);
  }
  show_main_window();
}

std::vector<std::string> launch_arguments(std::span<const std::string> args) {
  const auto executable = posix::own_executable_path();
  std::vector<std::string> launch{executable ? executable->string() : std::string()};
  launch.insert(launch.end(), args.begin(), args.end());
  return launch;
}

}  // namespace velmora
