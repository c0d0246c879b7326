#pragma once
// Every command a page may send through the bridge, in one table (bridge_commands.cpp): the
// name the page calls, the caller it is meant for, and how its JSON arguments decode into
// the typed value below. The access policy derives its permissions from the table and the
// shell runs each decoded command with one handler per row (shell/bridge_calls.cpp).
//
// A new command is its argument type and its place in `Command` here, its row in the table
// and its handler in the shell; the build fails while one of these is missing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "core/json.hpp"

namespace velmora::bridge {

// Who a command is meant for; the access policy grants each group to one caller.
enum class Caller {
  application,  // the application's documents (and the shell's own pages in its window)
  title_bar,    // the local title bar page: the window service's commands
};

// ---- The application's commands ----

struct ShowWindow {};
struct SetBadge {
  std::uint32_t count = 0;
  std::string image;  // passed on as sent: normally empty or a PNG data URL
};
struct SetInCall {
  bool in_call = false;
};
struct GetAutostart {};
struct SetAutostart {
  bool enabled = false;
};
struct SetTheme {
  // Exactly "light" or "dark"; any other text (other case, surrounding spaces) is absent.
  std::optional<std::string> theme;
};

// ---- The window service's commands ----

// Each acts on the window `label` names, or on the caller's own window without one.
struct WindowTarget {
  std::optional<std::string> label;
};
struct Minimize : WindowTarget {};
struct ToggleMaximize : WindowTarget {};
struct Close : WindowTarget {};  // asks the window to close; the shell decides what that does
struct StartDragging : WindowTarget {};
// The double press on a drag region: toggles maximise like the caption button.
struct InternalToggleMaximize : WindowTarget {};

using Command = std::variant<ShowWindow, SetBadge, SetInCall, SetTheme, GetAutostart, SetAutostart, Minimize,
                             ToggleMaximize, Close, StartDragging, InternalToggleMaximize>;

// A command's arguments as decoding reads them: the call's argument object (an empty one
// when the page passed none) and the command's name for the errors. Each reader fails
// naming the argument and the command: "invalid arguments for command `set_badge`:
// missing field `image`".
class Arguments {
 public:
  Arguments(std::string_view command, const json::Value& args);

  // count: a JSON integer 0..4294967295 (no fraction, no floating notation such as 7.0).
  Result<std::uint32_t> u32(std::string_view name) const;
  Result<std::string> text(std::string_view name) const;
  Result<bool> boolean(std::string_view name) const;
  // Absent is fine; present, it must be a JSON string.
  Result<std::optional<std::string>> optional_text(std::string_view name) const;

 private:
  std::string_view m_command;
  const json::Value& m_args;
};

struct CommandRow {
  std::string_view name;  // matched exactly, case-sensitive
  Caller caller;
  // Reads the arguments in the documented order; the first failure ends decoding.
  // Arguments the command does not read are ignored.
  Result<Command> (*decode)(const Arguments& args);
};

// Every command, the application's first, each group in the order its capability grants
// its permissions.
std::span<const CommandRow> command_table();

// The row named exactly `name`, or nullptr.
const CommandRow* find_command(std::string_view name);

// Decodes `args` for the command `name` by its row; a name without a row is an error
// ("unknown command `<name>`").
Result<Command> decode_command(std::string_view name, const json::Value& args);

}  // namespace velmora::bridge
