#include "host/posix/xdg_dirs.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/identity.hpp"

namespace velmora::posix {
namespace {

// The folder name of the files a user may look at or edit (settings, log): the program's
// name rather than its identifier.
constexpr const char* kUserFolder = "velmora";

// The variable's value when it names an absolute path; relative values are invalid.
std::optional<std::filesystem::path> absolute_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

Result<std::filesystem::path> home_dir() {
  if (auto home = absolute_from_env("HOME")) return *home;
  // getpwuid_r with a buffer of our own: getpwuid's static record is not thread-safe.
  std::string buffer(16384, '\0');
  passwd record{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return fail("no home directory: HOME is unset and the user has no password entry");
}

}  // namespace

Result<std::filesystem::path> config_home() {
  if (auto dir = absolute_from_env("XDG_CONFIG_HOME")) return *dir;
  return TRY(home_dir()) / ".config";
}

Result<std::filesystem::path> app_config_dir() {
  return TRY(config_home()) / std::string(identity::kIdentifier);
}

Result<std::filesystem::path> state_home() {
  if (auto dir = absolute_from_env("XDG_STATE_HOME")) return *dir;
  return TRY(home_dir()) / ".local" / "state";
}

Result<std::filesystem::path> settings_dir() { return TRY(config_home()) / kUserFolder; }

Result<std::filesystem::path> log_dir() { return TRY(state_home()) / kUserFolder; }

std::vector<std::filesystem::path> config_dirs() {
  std::vector<std::filesystem::path> dirs;
  if (const char* value = std::getenv("XDG_CONFIG_DIRS")) {
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::string_view item = rest.substr(0, colon);
      if (!item.empty() && item.front() == '/') dirs.emplace_back(std::string(item));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (dirs.empty()) dirs.emplace_back("/etc/xdg");
  return dirs;
}

Result<std::filesystem::path> runtime_dir() {
  if (auto dir = absolute_from_env("XDG_RUNTIME_DIR")) return *dir;
  const std::filesystem::path base = absolute_from_env("TMPDIR").value_or("/tmp");
  const std::filesystem::path dir =
      base / (std::string(identity::kIdentifier) + "-" + std::to_string(getuid()));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail_errno("cannot create " + dir.string(), errno);
  }
  // Anyone may create names in a shared temporary directory: make sure the one we got is
  // ours and closed to others, and not a link to somewhere else.
  struct stat info{};
  if (lstat(dir.c_str(), &info) != 0) {
    return fail_errno("cannot inspect " + dir.string(), errno);
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 0077) != 0) {
    return fail(dir.string() + " is not a private directory of this user");
  }
  return dir;
}

}  // namespace velmora::posix
