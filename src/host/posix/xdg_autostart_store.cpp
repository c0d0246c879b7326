/*
 * Keeps this program's XDG autostart desktop entry: it builds the entry text, reads values out of
 * an entry, and answers the EntryStore questions for the user and machine directories from
 * autostart_dirs. Writes go only to the user directory, through replace_file_atomically with mode
 * 0644. Every change asked of the machine scope returns access denied. is_approved reads a scope's
 * file and judges it with desktop_entry_switched_on, which looks only at the [Desktop Entry]
 * group. login_program_path and MarkerFile back the launch settings and the first-run marker that
 * XdgLaunchAtLoginStore builds fresh on each call.
 */
#include "host/posix/xdg_autostart_store.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "core/identity.hpp"
#include "host/posix/own_executable.hpp"
#include "host/posix/state_file.hpp"
#include "host/posix/xdg_dirs.hpp"

namespace velmora::posix {
namespace {

using autostart::Scope;

// The key file's string escapes; a leading space must be written \s to survive.
std::string escape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    switch (value[i]) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // Only a space at index 0 is escaped, because the reader trims leading blanks; for example "
      // a b" becomes "\sa b".
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out.push_back(value[i]);
    }
  }
  return out;
}

std::string unescape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash as the last character is kept as is. An unknown escape such as \x keeps both
    // characters.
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

// The machine scope is read, never changed.
std::unexpected<Error> machine_scope_read_only(const std::filesystem::path& path) {
  return fail(Error{.message = "the system autostart entry " + path.string() +
                               " is left to the system's packages; only the user's entry is changed",
                    .kind = ErrorKind::access_denied});
}

std::string_view trim(std::string_view text) {
  // Leading space and tab are stripped, and trailing \r as well, so CRLF lines parse; an all-blank
  // line gives an empty view.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

Result<AutostartDirs> autostart_dirs() {
  // config_dirs falls back to /etc/xdg when nothing valid is set, so front() always has an
  // element.
  return AutostartDirs{.machine = config_dirs().front() / "autostart",
                       .user = TRY(config_home()) / "autostart"};
}

Result<autostart::LaunchSettings> program_launch_settings() {
  return autostart::LaunchSettings{.app_path = login_program_path(TRY(own_executable_path())).string()};
}

std::filesystem::path login_program_path(const std::filesystem::path& executable) {
  // For example, <root>/1.2/bin/velmora with <root>/current linking to <root>/1.2 gives
  // <root>/current/bin/velmora. A parent that is not bin, or a current that points elsewhere,
  // returns the path unchanged.
  const auto bin = executable.parent_path();
  const auto version = bin.parent_path();
  const auto current = version.parent_path() / "current";
  std::error_code ec;
  if (bin.filename() != "bin" || !std::filesystem::is_symlink(current, ec)) return executable;
  // equivalent compares the files the paths resolve to, so only a link to this very version
  // directory counts; any filesystem error keeps the plain path.
  if (!std::filesystem::equivalent(current, version, ec) || ec) return executable;
  return current / "bin" / executable.filename();
}

bool MarkerFile::exists() {
  std::error_code ec;
  (void)std::filesystem::status(m_data_dir / std::string(autostart::kMarkerFileName), ec);
  return !ec;
}

void MarkerFile::write() {
  std::error_code ec;
  std::filesystem::create_directories(m_data_dir, ec);
  // The stream exists only for this statement: opening it with trunc creates or empties the file,
  // and destroying it closes the file.
  std::ofstream{m_data_dir / std::string(autostart::kMarkerFileName), std::ios::binary | std::ios::trunc};
}

Result<std::unique_ptr<autostart::EntryStore>> XdgLaunchAtLoginStore::entries() {
  return std::make_unique<XdgAutostartStore>(TRY(autostart_dirs()));
}

Result<autostart::LaunchSettings> XdgLaunchAtLoginStore::launch_settings() {
  return program_launch_settings();
}

std::unique_ptr<autostart::FirstRunMarker> XdgLaunchAtLoginStore::first_run_marker() {
  auto data_dir = app_config_dir();
  // A configuration directory that cannot be resolved yields null, meaning the profile has no data
  // directory.
  if (!data_dir) return nullptr;
  return std::make_unique<MarkerFile>(std::move(*data_dir));
}

XdgAutostartStore::XdgAutostartStore(AutostartDirs dirs) : m_dirs(std::move(dirs)) {}

std::filesystem::path XdgAutostartStore::entry_path(Scope scope) const {
  return (scope == Scope::machine ? m_dirs.machine : m_dirs.user) / std::string(kAutostartEntryFile);
}

Result<bool> XdgAutostartStore::has_entry(Scope scope) {
  const auto path = entry_path(scope);
  struct stat info{};
  // stat follows links, so a dangling link at the entry path counts as no entry.
  if (::stat(path.c_str(), &info) == 0) return true;
  if (error_kind_of_errno(errno) == ErrorKind::not_found) return false;
  return fail_errno("cannot inspect", path, errno);
}

Result<bool> XdgAutostartStore::is_approved(Scope scope) {
  // The user's file hides the system file of the same name, switch and all.
  if (scope == Scope::machine && TRY(has_entry(Scope::user))) return true;
  auto text = read_whole_file(entry_path(scope));
  if (!text) {
    // A scope with no file counts as approved; only a file that is present can switch it off.
    if (text.error().kind == ErrorKind::not_found) return true;
    return fail(std::move(text.error()));
  }
  return desktop_entry_switched_on(*text);
}

Result<void> XdgAutostartStore::write_entry(Scope scope, std::string_view command_line) {
  if (scope == Scope::machine) return machine_scope_read_only(entry_path(scope));
  // fchmod inside replace_file_atomically makes the entry 0644 whatever the umask.
  return replace_file_atomically(entry_path(scope), autostart_entry_text(command_line), 0644);
}

Result<void> XdgAutostartStore::delete_entry(Scope scope) {
  const auto path = entry_path(scope);
  if (scope == Scope::machine) return machine_scope_read_only(path);
  // Removing an entry that is already missing succeeds, so the call can be repeated.
  if (::unlink(path.c_str()) == 0 || error_kind_of_errno(errno) == ErrorKind::not_found) return {};
  return fail_errno("cannot remove", path, errno);
}

Result<void> XdgAutostartStore::switch_off(Scope scope) {
  if (scope == Scope::machine) return machine_scope_read_only(entry_path(scope));
  return replace_file_atomically(entry_path(scope), switched_off_entry_text(), 0644);
}

std::string autostart_entry_text(std::string_view command_line) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + std::string(identity::kLaunchAtLoginName) + "\n"
         "Exec=" + escape_value(command_line) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string switched_off_entry_text() {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + std::string(identity::kLaunchAtLoginName) + "\n"
         "Hidden=true\n";
}

std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key) {
  bool in_main_group = false;
  std::optional<std::string> value;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    // The last line may lack a newline; end is then npos, and the whole rest is consumed.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other group header ends the main group, and a later [Desktop Entry] header starts it
      // again.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (!in_main_group || equals == std::string_view::npos) continue;
    // A repeated key overwrites earlier ones, so the last one wins; Hidden=false followed by
    // Hidden=true gives true.
    if (trim(line.substr(0, equals)) == key) value = unescape_value(trim(line.substr(equals + 1)));
  }
  return value;
}

bool desktop_entry_switched_on(std::string_view text) {
  auto is = [&](std::string_view key, std::string_view a, std::string_view b) {
    auto value = desktop_entry_value(text, key);
    return value && (*value == a || *value == b);
  };
  // The entry is off only when Hidden is true or 1, or the GNOME flag is false or 0. Absent keys
  // and other values, such as yes, leave it on.
  return !is("Hidden", "true", "1") && !is("X-GNOME-Autostart-enabled", "false", "0");
}

}  // namespace velmora::posix
