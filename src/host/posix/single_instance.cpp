#include "host/posix/single_instance.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "host/posix/own_executable.hpp"
#include "host/posix/xdg_dirs.hpp"

namespace velmora::posix {
namespace {

using Clock = std::chrono::steady_clock;

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return fail("socket path too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{.fd = fd, .events = events, .revents = 0};
    const int ready = ::poll(&entry, 1, milliseconds_until(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// A connected socket to a listening first copy, or an error when nobody listens there
// (no socket file, a stale one, or a full backlog: all "not found yet" to the caller).
Result<FileDescriptor> connect_to(const std::filesystem::path& socket_path) {
  const sockaddr_un address = TRY(socket_address(socket_path));
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return fail_errno("socket", errno);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail_errno("connect to", socket_path, errno);
  }
  return fd;
}

Result<std::uint64_t> exchange(int fd, const single_instance::Message& message,
                               Clock::time_point deadline) {
  const std::string bytes = single_instance::encode_message(message);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent >= 0) {
      rest.remove_prefix(static_cast<std::size_t>(sent));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_for(fd, POLLOUT, deadline)) return fail("send timed out");
    } else if (errno != EINTR) {
      return fail_errno("send", errno);
    }
  }
  std::string reply;
  char buffer[single_instance::kReplySize];
  while (reply.size() < single_instance::kReplySize) {
    const ssize_t got = ::recv(fd, buffer, single_instance::kReplySize - reply.size(), 0);
    if (got > 0) {
      reply.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return fail("the running copy closed the connection without answering");
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_for(fd, POLLIN, deadline)) return fail("no answer in time");
    } else if (errno != EINTR) {
      return fail_errno("recv", errno);
    }
  }
  return *single_instance::decode_reply(reply);
}

// Takes the lock without waiting: true when this process now holds it.
Result<bool> try_lock(int lock_fd) {
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  return fail_errno("flock", errno);
}

Result<SingleInstanceServer> listen_at(FileDescriptor& lock, const std::filesystem::path& socket_path) {
  const sockaddr_un address = TRY(socket_address(socket_path));
  // We hold the lock, so a socket file here is left over from a copy that died.
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
    return fail_errno("cannot remove the stale socket", socket_path, errno);
  }
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return fail_errno("socket", errno);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 64) != 0) {
    return fail_errno("cannot listen on", socket_path, errno);
  }
  return SingleInstanceServer(std::move(lock), std::move(fd), socket_path);
}

}  // namespace

HandoverConnection::HandoverConnection(FileDescriptor fd, Clock::time_point deadline)
    : m_fd(std::move(fd)), m_deadline(deadline) {}

HandoverConnection::Step HandoverConnection::on_readable(
    const host::SecondLaunchHandler& on_launch) {
  using single_instance::MessageReader;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::recv(m_fd.get(), buffer, sizeof buffer, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Step::pending;
      return Step::finished;
    }
    if (got == 0) return Step::finished;  // hung up before the message was whole
    const auto status = m_reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    if (status == MessageReader::Status::malformed) return Step::finished;
    if (status == MessageReader::Status::complete) break;
  }
  const single_instance::Message& message = m_reader.message();
  if (auto launch = single_instance::decode_payload(message.dw_data, message.payload)) {
    on_launch({.args = std::move(launch->args),
               .working_dir = std::move(launch->working_dir),
               .activation_token = message.activation_token});
  }
  // The sender waits for this answer after the callback ran; if it is gone, so be it.
  const std::string reply = single_instance::encode_reply(single_instance::kAcknowledged);
  (void)::send(m_fd.get(), reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return Step::finished;
}

SingleInstanceServer::SingleInstanceServer(FileDescriptor lock, FileDescriptor listening,
                                           std::filesystem::path socket_path)
    : m_lock(std::move(lock)), m_listen(std::move(listening)), m_socket_path(std::move(socket_path)) {}

SingleInstanceServer::SingleInstanceServer(SingleInstanceServer&& other) noexcept
    : m_lock(std::move(other.m_lock)),
      m_listen(std::move(other.m_listen)),
      m_socket_path(std::move(other.m_socket_path)),
      m_connections(std::move(other.m_connections)) {}

SingleInstanceServer::~SingleInstanceServer() {
  if (!m_listen) return;
  m_connections.clear();
  // Remove the socket while still holding the lock: once the lock is free, the next first
  // copy may already have bound a socket of its own under the same name.
  ::unlink(m_socket_path.c_str());
  m_listen.reset();
  m_lock.reset();
}

std::vector<std::unique_ptr<HandoverConnection>> SingleInstanceServer::accept_pending() {
  std::vector<std::unique_ptr<HandoverConnection>> accepted;
  for (;;) {
    FileDescriptor fd(::accept4(m_listen.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;  // EAGAIN: nothing more waiting; anything else: try again next time
    }
    // Only another copy run by the same user may hand over a launch.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
      continue;
    }
    accepted.push_back(
        std::make_unique<HandoverConnection>(std::move(fd), Clock::now() + kConnectionDeadline));
  }
  return accepted;
}

void SingleInstanceServer::serve_for(std::chrono::milliseconds duration,
                                     const host::SecondLaunchHandler& on_launch) {
  const auto end = Clock::now() + duration;
  for (;;) {
    const auto now = Clock::now();
    std::erase_if(m_connections, [&](const auto& connection) {
      return connection->deadline() <= now;
    });
    if (now >= end) return;
    auto wake = end;
    std::vector<pollfd> watched{{.fd = m_listen.get(), .events = POLLIN, .revents = 0}};
    for (const auto& connection : m_connections) {
      watched.push_back({.fd = connection->fd(), .events = POLLIN, .revents = 0});
      wake = std::min(wake, connection->deadline());
    }
    if (::poll(watched.data(), watched.size(), milliseconds_until(wake)) <= 0) continue;
    // Connections first: accepting appends to the list the indices refer to.
    std::vector<HandoverConnection*> done;
    for (std::size_t i = 1; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      auto& connection = m_connections[i - 1];
      if (connection->on_readable(on_launch) == HandoverConnection::Step::finished) {
        done.push_back(connection.get());
      }
    }
    std::erase_if(m_connections, [&](const auto& connection) {
      return std::ranges::find(done, connection.get()) != done.end();
    });
    if (watched[0].revents != 0) {
      for (auto& connection : accept_pending()) m_connections.push_back(std::move(connection));
    }
  }
}

Result<InstancePaths> instance_paths(const SingleInstanceOptions& options) {
  std::filesystem::path dir = options.directory;
  if (dir.empty()) dir = TRY(runtime_dir());
  return InstancePaths{
      .lock = dir / (options.identifier + std::string(single_instance::kLockSuffix)),
      .socket = dir / (options.identifier + std::string(single_instance::kSocketSuffix))};
}

Result<std::uint64_t> send_message(const std::filesystem::path& socket_path,
                                   const single_instance::Message& message,
                                   std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const FileDescriptor fd = TRY(connect_to(socket_path));
  return exchange(fd.get(), message, deadline);
}

namespace {

enum class Look { handed_over, lock_taken_over, unreachable };

// A later copy's looks for the running copy, which holds the lock on `lock_fd`: hands the
// launch over as soon as the socket answers (`delivered` says whether it acknowledged).
// `lock_taken_over`: the lock came free meanwhile (the running copy ended) and this
// process now holds it.
Look look_for_running_copy(int lock_fd, const InstancePaths& paths, const single_instance::Message& message,
                           const SingleInstanceOptions& options, bool& delivered) {
  for (int look = 0; look < options.looks; ++look) {
    if (look > 0) std::this_thread::sleep_for(options.look_interval);
    if (auto fd = connect_to(paths.socket)) {
      // The running copy's answer is not examined: the launch is handed over either way.
      delivered = exchange(fd->get(), message, Clock::now() + options.send_timeout).has_value();
      return Look::handed_over;
    }
    // A copy that was ending when we looked may be gone by now.
    auto relocked = try_lock(lock_fd);
    if (relocked && *relocked) return Look::lock_taken_over;
  }
  return Look::unreachable;
}

single_instance::Message launch_message(std::span<const std::string> args, std::string_view working_dir,
                                        std::string_view activation_token) {
  return {.dw_data = single_instance::kFormatZeroSeparated,
          .payload = single_instance::encode_payload(working_dir, args),
          .activation_token = std::string(activation_token)};
}

}  // namespace

Result<StartOutcome> start_single_instance(const SingleInstanceOptions& options,
                                           std::span<const std::string> args,
                                           std::string_view working_dir,
                                           std::string_view activation_token) {
  const InstancePaths paths = TRY(instance_paths(options));
  FileDescriptor lock(::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return fail_errno("cannot open", paths.lock, errno);

  auto become_first = [&]() -> Result<StartOutcome> {
    StartOutcome outcome;
    outcome.server.emplace(TRY(listen_at(lock, paths.socket)));
    return outcome;
  };

  if (TRY(try_lock(lock.get()))) return become_first();
  StartOutcome outcome;
  const auto message = launch_message(args, working_dir, activation_token);
  if (look_for_running_copy(lock.get(), paths, message, options, outcome.delivered) == Look::lock_taken_over) {
    return become_first();
  }
  return outcome;
}

Result<HandOver> hand_over_to_running_copy(const SingleInstanceOptions& options,
                                           std::span<const std::string> args,
                                           std::string_view working_dir,
                                           std::string_view activation_token) {
  const InstancePaths paths = TRY(instance_paths(options));
  // Only a first copy creates the lock file: without one, nobody runs.
  FileDescriptor lock(::open(paths.lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!lock) {
    if (errno == ENOENT) return HandOver::no_running_copy;
    return fail_errno("cannot open", paths.lock, errno);
  }
  // Holding the lock for a moment tells that nobody runs; it goes with `lock`, so the
  // program's own start takes it afresh.
  if (TRY(try_lock(lock.get()))) return HandOver::no_running_copy;
  bool delivered = false;
  switch (look_for_running_copy(lock.get(), paths, launch_message(args, working_dir, activation_token), options,
                                delivered)) {
    case Look::handed_over: return HandOver::handed_over;
    case Look::lock_taken_over: return HandOver::no_running_copy;
    case Look::unreachable: break;
  }
  return HandOver::unreachable;
}

std::vector<std::string> launch_arguments(std::span<const std::string> args) {
  const auto executable = own_executable_path();
  std::vector<std::string> launch{executable ? executable->string() : std::string()};
  launch.insert(launch.end(), args.begin(), args.end());
  return launch;
}

std::string activation_token_from_environment() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return {};
}

std::string current_working_dir() {
  std::error_code ec;
  auto dir = std::filesystem::current_path(ec);
  return ec ? std::string() : dir.string();
}

}  // namespace velmora::posix
