#pragma once
// One running copy per user. The first copy holds an exclusive flock on
// `<identifier>-sim` in the runtime directory and listens on the Unix socket
// `<identifier>-sic` beside it; a later copy finds the lock taken, connects, sends its
// launch (single_instance_codec.hpp) and ends.
//
// The kernel drops a flock when its holder dies, so a crashed first copy never blocks the
// next start; the socket file it leaves behind is removed by the next first copy, which
// holds the lock while it does so.
//
// The first copy's side never blocks: the host watches listen_fd() in its main loop,
// calls accept_pending() when it is readable, and watches each connection's fd until the
// connection says it is finished or its deadline passes. A peer that sends garbage is
// dropped; one that stops half-way is dropped at its deadline.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/identity.hpp"
#include "core/single_instance_codec.hpp"
#include "host/posix/file_descriptor.hpp"
#include "host/system.hpp"

namespace velmora::posix {

// One accepted connection from a second copy.
class HandoverConnection {
 public:
  enum class Step { pending, finished };

  HandoverConnection(FileDescriptor fd, std::chrono::steady_clock::time_point deadline);

  int fd() const { return m_fd.get(); }
  // After this moment the connection should be destroyed unread.
  std::chrono::steady_clock::time_point deadline() const { return m_deadline; }

  // Call when fd() is readable (or hung up). Reads what has arrived without blocking.
  // Once the whole message is in, calls `on_launch` for the two launch formats
  // (nothing for any other format), answers the sender, and returns `finished`. A
  // malformed message, an early hang-up or a read error also return `finished` (without
  // a call). `pending` means: watch the fd again.
  Step on_readable(const host::SecondLaunchHandler& on_launch);

 private:
  FileDescriptor m_fd;
  std::chrono::steady_clock::time_point m_deadline;
  single_instance::MessageReader m_reader;
};

// The first copy's lock and listening socket, held until destroyed. Destroying it removes
// the socket file and then releases the lock, so that the next start becomes the first
// copy again.
class SingleInstanceServer {
 public:
  // How long a connected sender has to deliver its whole message.
  static constexpr std::chrono::seconds kConnectionDeadline{10};

  SingleInstanceServer(FileDescriptor lock, FileDescriptor listening, std::filesystem::path socket_path);
  SingleInstanceServer(SingleInstanceServer&& other) noexcept;
  SingleInstanceServer& operator=(SingleInstanceServer&&) = delete;
  SingleInstanceServer(const SingleInstanceServer&) = delete;
  ~SingleInstanceServer();

  // Watch for readability; then call accept_pending().
  int listen_fd() const { return m_listen.get(); }
  // Accepts every waiting connection. Connections from processes of another user are
  // closed at once.
  std::vector<std::unique_ptr<HandoverConnection>> accept_pending();

  // Runs the same steps with poll() for up to `duration`, keeping connections between
  // calls: for callers without a main loop of their own (tools and tests).
  void serve_for(std::chrono::milliseconds duration,
                 const host::SecondLaunchHandler& on_launch);

 private:
  FileDescriptor m_lock;
  FileDescriptor m_listen;
  std::filesystem::path m_socket_path;
  std::vector<std::unique_ptr<HandoverConnection>> m_connections;  // serve_for's own
};

struct SingleInstanceOptions {
  std::string identifier = std::string(identity::kIdentifier);
  // Where the lock and the socket live; empty means runtime_dir() (xdg_dirs.hpp).
  std::filesystem::path directory;
  int looks = 40;  // attempts to reach the running copy, `look_interval` apart
  std::chrono::milliseconds look_interval{25};
  std::chrono::milliseconds send_timeout{10000};
};

struct StartOutcome {
  // Engaged: this is the first copy; keep the server for the program's lifetime.
  // Empty: the launch was handed over (or the running copy could not be reached) and
  // this copy should end with exit status 0 before creating any window.
  std::optional<SingleInstanceServer> server;
  bool delivered = false;  // second copy: the running copy acknowledged the message
};

// Decides which copy this is and, for a second copy, hands the launch over: `args` (the
// program path first) and `working_dir` go as payload format 1543, `activation_token`
// beside it. A copy that finds the lock taken but cannot reach the running copy after all
// looks gives up silently, unless the lock was released meanwhile (the running copy
// ended), in which case it becomes the first copy itself. Fails only when the runtime
// directory, the lock file or the socket cannot be set up.
Result<StartOutcome> start_single_instance(const SingleInstanceOptions& options,
                                           std::span<const std::string> args,
                                           std::string_view working_dir,
                                           std::string_view activation_token);

// A later copy's side alone, for a start that must not load the rest of the program when
// another copy runs: when the lock is taken, looks for the running copy as
// start_single_instance does and hands the launch over. Never becomes the first copy and
// never creates the lock file: `no_running_copy` means the lock is free (or came free
// while looking) and the caller starts in full, where start_single_instance decides again.
enum class HandOver {
  handed_over,      // sent to the running copy (its answer is not examined)
  unreachable,      // the lock stays taken, but nobody answered on the socket in all looks
  no_running_copy,  // nobody holds the lock
};
Result<HandOver> hand_over_to_running_copy(const SingleInstanceOptions& options,
                                           std::span<const std::string> args,
                                           std::string_view working_dir,
                                           std::string_view activation_token);

// A launch's arguments as a later copy sends them: this program's path first (empty when it
// cannot be read), then `args`.
std::vector<std::string> launch_arguments(std::span<const std::string> args);

// The lock file and socket paths for `options` (resolving the runtime directory).
struct InstancePaths {
  std::filesystem::path lock;
  std::filesystem::path socket;
};
Result<InstancePaths> instance_paths(const SingleInstanceOptions& options);

// Sends one message to the socket at `socket_path` and waits for the answer, all within
// `timeout`. Returns the receiver's answer (kAcknowledged).
Result<std::uint64_t> send_message(const std::filesystem::path& socket_path,
                                   const single_instance::Message& message,
                                   std::chrono::milliseconds timeout);

// The launching desktop's token: XDG_ACTIVATION_TOKEN (Wayland), else DESKTOP_STARTUP_ID
// (X11 startup notification), else empty.
std::string activation_token_from_environment();

// The working directory, or empty text when it cannot be determined.
std::string current_working_dir();

}  // namespace velmora::posix
