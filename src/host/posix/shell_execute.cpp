#include "host/posix/shell_execute.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/windows_installer.hpp"

extern char** environ;

namespace velmora::posix {

std::string spawn_failure_message(int error) {
  switch (error) {
    // The counterparts of the Windows shell's file-not-found, path-not-found,
    // access-denied, not-enough-memory and bad-format results: the system's own message.
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EACCES:
    case EPERM:
    case ENOMEM:
    case ENOEXEC:
    case EISDIR:
      return std::strerror(error);
    case EAGAIN:  // process limit reached
    case ENFILE:
    case EMFILE:
      return "the system is out of memory or resources";
    case ETXTBSY:
      return "a sharing violation occurred";
    case ELIBACC:
    case ELIBBAD:
      return "the specified DLL was not found";
    default:
      return "the installer could not be started (error " + std::to_string(error) + ": " +
             std::strerror(error) + ")";
  }
}

namespace {

// posix_spawn's attributes and file actions as owned objects.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Result<void> SpawnShellExecute::open(const std::string& file, const std::string& parameters) {
  return start(file, installer::split_windows_command_line(parameters));
}

Result<void> SpawnShellExecute::start(const std::string& file, const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  args.insert(args.begin(), file);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  // The program outlives us: a session of its own, no blocked or ignored signals
  // inherited from this process, and no terminal input.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  // glibc reports a failed exec (missing file, no permission, bad format) from
  // posix_spawnp itself, so every failure surfaces here.
  pid_t pid = 0;
  const int error =
      posix_spawnp(&pid, file.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (error != 0) return fail(spawn_failure_message(error));
  return {};
}

}  // namespace velmora::posix
