#include "core/autostart.hpp"

#include <algorithm>

namespace velmora::autostart {
namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#`()";
// Characters that take a backslash inside quotes.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (kEscapedInQuotes.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  out.push_back('"');
}

void append_argument(std::string& out, std::string_view text) {
  if (text.empty() || text.find_first_of(kReserved) != std::string_view::npos) {
    append_quoted(out, text);
    return;
  }
  for (char c : text) {
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
}

bool contains_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

Result<bool> is_enabled(EntryStore& store) {
  // Look for the entry in the machine scope, then in the user scope.
  if (!TRY(store.has_entry(Scope::machine)) && !TRY(store.has_entry(Scope::user))) return false;
  // Both approval records must let it run; a switched-off machine record decides alone.
  for (Scope scope : {Scope::machine, Scope::user}) {
    if (!TRY(store.is_approved(scope))) return false;
  }
  return true;
}

Result<void> enable(EntryStore& store, const LaunchSettings& settings) {
  // Validate, after stripping quotes that wrap the whole path.
  std::string_view path = settings.app_path;
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
    path = path.substr(1, path.size() - 2);
  }
  if (path.empty() || path.find('"') != std::string_view::npos || contains_nul(path)) {
    return fail(std::string(kInvalidPathMessage));
  }
  for (const std::string& arg : settings.args) {
    if (contains_nul(arg)) return fail(std::string(kInvalidArgumentMessage));
  }
  // The command line.
  const std::string command_line = exec_command_line(path, settings.args);
  // Machine scope first; the user scope when the machine scope is closed to us.
  auto written = store.write_entry(Scope::machine, command_line);
  if (written || written.error().kind != ErrorKind::access_denied) return written;
  return store.write_entry(Scope::user, command_line);
}

Result<void> disable(EntryStore& store) {
  // Machine scope; being refused there is expected for an ordinary user.
  auto removed = store.delete_entry(Scope::machine);
  if (!removed && removed.error().kind != ErrorKind::access_denied) return removed;
  // User scope.
  TRY(store.delete_entry(Scope::user));
  // What is left is an entry of the machine scope: the user's approval switches it off
  //    for this user alone.
  if (!TRY(is_enabled(store))) return {};
  TRY(store.switch_off(Scope::user));
  // Only a setting that now reads as off is a success.
  if (TRY(is_enabled(store))) return fail("launch at login is still on: an entry this user cannot change remains");
  return {};
}

FirstRun apply_first_run_default(EntryStore& store, const LaunchSettings& settings,
                                 FirstRunMarker* marker) {
  // No data directory, no default.
  if (marker == nullptr) return FirstRun::no_data_dir;
  // The marker says the default was applied once already.
  if (marker->exists()) return FirstRun::marker_present;
  // Enable; on failure write nothing so that the next start tries again.
  if (!enable(store, settings)) return FirstRun::enable_failed;
  // Leave the marker, ignoring errors.
  marker->write();
  return FirstRun::enabled;
}

bool started_hidden(std::span<const std::string> args) {
  return std::ranges::find(args, kHiddenFlag) != args.end();
}

std::string exec_command_line(std::string_view app_path, std::span<const std::string> args) {
  std::string line;
  append_quoted(line, app_path);
  for (const std::string& arg : args) {
    line.push_back(' ');
    append_argument(line, arg);
  }
  return line;
}

Result<std::vector<std::string>> split_exec_command_line(std::string_view command_line) {
  std::vector<std::string> args;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < command_line.size(); ++i) {
    const char c = command_line[i];
    if (c == '%' && i + 1 < command_line.size() && command_line[i + 1] == '%') {
      current.push_back('%');
      in_argument = true;
      ++i;
    } else if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < command_line.size() &&
                 kEscapedInQuotes.find(command_line[i + 1]) != std::string_view::npos) {
        current.push_back(command_line[++i]);
      } else {
        current.push_back(c);
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_argument) args.push_back(std::move(current));
      current.clear();
      in_argument = false;
    } else if (c == '"') {
      quoted = true;
      in_argument = true;
    } else {
      current.push_back(c);
      in_argument = true;
    }
  }
  if (quoted) return fail("unterminated quote in the command line");
  if (in_argument) args.push_back(std::move(current));
  return args;
}

}  // namespace velmora::autostart
