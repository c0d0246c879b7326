#include "host/posix/xdg_autostart_store.hpp"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "core/identity.hpp"
#include "host/posix/state_file.hpp"
#include "host/posix/xdg_dirs.hpp"

namespace velmora::posix {
namespace {

using autostart::Scope;
using autostart::StoreError;

bool is_not_found(int error_number) { return error_number == ENOENT || error_number == ENOTDIR; }

StoreError store_error(int error_number, std::string message) {
  // A read-only mount refuses a write as surely as a permission does.
  const bool denied = error_number == EACCES || error_number == EPERM || error_number == EROFS;
  return StoreError{denied ? StoreError::Kind::access_denied : StoreError::Kind::other,
                    std::move(message)};
}

std::unexpected<StoreError> errno_error(std::string_view what, const std::filesystem::path& path) {
  const int error_number = errno;
  return std::unexpected(store_error(
      error_number, std::string(what) + " " + path.string() + ": " + std::strerror(error_number)));
}

// The key file's string escapes; a leading space must be written \s to survive.
std::string escape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    switch (value[i]) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out.push_back(value[i]);
    }
  }
  return out;
}

std::string unescape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    switch (value[++i]) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default:
        out.push_back('\\');
        out.push_back(value[i]);
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

Result<AutostartDirs> autostart_dirs() {
  auto home = config_home();
  if (!home) return std::unexpected(home.error());
  return AutostartDirs{.machine = config_dirs().front() / "autostart", .user = *home / "autostart"};
}

Result<autostart::LaunchSettings> program_launch_settings() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the running executable: " + ec.message());
  // After an update replaced the file we run from, the kernel names the old one
  // "<path> (deleted)"; the entry must name the path, where the new version now is.
  std::string text = path.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return autostart::LaunchSettings{.app_path = std::move(text)};
}

autostart::FirstRun apply_launch_at_login_default() {
  auto data_dir = app_config_dir();
  auto dirs = autostart_dirs();
  auto settings = program_launch_settings();
  if (!data_dir || !dirs || !settings) return autostart::FirstRun::no_data_dir;
  XdgAutostartStore store(std::move(*dirs));
  return autostart::apply_first_run_default(store, *settings, *data_dir);
}

XdgAutostartStore::XdgAutostartStore(AutostartDirs dirs) : m_dirs(std::move(dirs)) {}

std::filesystem::path XdgAutostartStore::entry_path(Scope scope) const {
  return (scope == Scope::machine ? m_dirs.machine : m_dirs.user) / std::string(kAutostartEntryFile);
}

autostart::StoreResult<bool> XdgAutostartStore::has_entry(Scope scope) {
  const auto path = entry_path(scope);
  struct stat info{};
  if (::stat(path.c_str(), &info) == 0) return true;
  if (is_not_found(errno)) return false;
  return errno_error("cannot inspect", path);
}

autostart::StoreResult<bool> XdgAutostartStore::is_approved(Scope scope) {
  const auto path = entry_path(scope);
  auto text = read_whole_file(path);
  if (!text) {
    if (is_not_found(text.error().error_number)) return true;
    return std::unexpected(store_error(text.error().error_number, text.error().message));
  }
  return desktop_entry_switched_on(*text);
}

autostart::StoreResult<void> XdgAutostartStore::write_entry(Scope scope,
                                                            std::string_view command_line) {
  auto written = replace_file_atomically(entry_path(scope), autostart_entry_text(command_line), 0644);
  if (!written) return std::unexpected(store_error(written.error().error_number, written.error().message));
  return {};
}

autostart::StoreResult<void> XdgAutostartStore::delete_entry(Scope scope) {
  const auto path = entry_path(scope);
  if (::unlink(path.c_str()) == 0 || is_not_found(errno)) return {};
  return errno_error("cannot remove", path);
}

std::string autostart_entry_text(std::string_view command_line) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + std::string(identity::kLaunchAtLoginName) + "\n"
         "Exec=" + escape_value(command_line) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key) {
  bool in_main_group = false;
  std::optional<std::string> value;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (!in_main_group || equals == std::string_view::npos) continue;
    if (trim(line.substr(0, equals)) == key) value = unescape_value(trim(line.substr(equals + 1)));
  }
  return value;
}

bool desktop_entry_switched_on(std::string_view text) {
  auto is = [&](std::string_view key, std::string_view a, std::string_view b) {
    auto value = desktop_entry_value(text, key);
    return value && (*value == a || *value == b);
  };
  return !is("Hidden", "true", "1") && !is("X-GNOME-Autostart-enabled", "false", "0");
}

}  // namespace velmora::posix
