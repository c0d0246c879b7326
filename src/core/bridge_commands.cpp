/*
 * Turns a named bridge call into a typed Command: the name picks a row of one constant table, and
 * the row's decoder reads the call's JSON through Arguments, whose readers put the command's name
 * in front of any failure. A call whose arguments are not a JSON object is decoded against an
 * empty object, so it fails by naming the first argument the row reads.
 */
#include "core/bridge_commands.hpp"

#include <algorithm>
#include <utility>

namespace velmora::bridge {
namespace {

// Any text other than exactly "light" or "dark" becomes an absent theme rather than an error, so
// set_theme with "Dark" still decodes, with no theme.
std::optional<std::string> known_theme(std::string text) {
  if (text == "light" || text == "dark") return text;
  return std::nullopt;
}

// Decoder for the window service's commands: the only argument read is an optional "label", and a
// label that is present but not a string fails.
template <class T>
Result<Command> window_command(const Arguments& args) {
  T command;
  command.label = TRY(args.optional_text("label"));
  return command;
}

// Decoder for the commands without arguments: whatever the page sent is ignored.
template <class T>
Result<Command> no_arguments(const Arguments&) {
  return T{};
}

using enum Caller;

// The static_assert below checks only that the row count equals the number of Command
// alternatives, not that each type has its own row; find_command returns the first row with a
// name, so each name must appear once.
constexpr CommandRow kCommandTable[] = {
    {"show_window", application, no_arguments<ShowWindow>},
    {"set_badge", application,
     [](const Arguments& args) -> Result<Command> {
       // count is read before image, so a call missing both reports count.
       auto count = TRY(args.u32("count"));
       auto image = TRY(args.text("image"));
       return SetBadge{.count = count, .image = std::move(image)};
     }},
    {"set_in_call", application,
     [](const Arguments& args) -> Result<Command> { return SetInCall{.in_call = TRY(args.boolean("isInCall"))}; }},
    {"set_theme", application,
     [](const Arguments& args) -> Result<Command> {
       auto theme = TRY(args.text("theme"));
       return SetTheme{.theme = known_theme(std::move(theme))};
     }},
    {"get_autostart", application, no_arguments<GetAutostart>},
    {"set_autostart", application,
     [](const Arguments& args) -> Result<Command> { return SetAutostart{.enabled = TRY(args.boolean("enabled"))}; }},

    {"minimize", title_bar, window_command<Minimize>},
    {"toggle_maximize", title_bar, window_command<ToggleMaximize>},
    {"close", title_bar, window_command<Close>},
    {"start_dragging", title_bar, window_command<StartDragging>},
    {"internal_toggle_maximize", title_bar, window_command<InternalToggleMaximize>},
};
static_assert(std::size(kCommandTable) == std::variant_size_v<Command>, "one row for each command type");

// Puts the command's name in front of a member reader's error ("missing field `image`").
template <class T>
Result<T> in_command(Result<T> value, std::string_view command) {
  // A failure is rewrapped with the command context; a success passes through unchanged.
  if (!value) {
    return fail(std::move(value.error()).with_context("invalid arguments for command `" + std::string(command) + "`"));
  }
  return value;
}

}  // namespace

Arguments::Arguments(std::string_view command, const json::Value& args) : m_command(command), m_args(args) {}

Result<std::uint32_t> Arguments::u32(std::string_view name) const {
  return in_command(json::require_u32(m_args, name), m_command);
}

Result<std::string> Arguments::text(std::string_view name) const {
  return in_command(json::require_string(m_args, name), m_command);
}

Result<bool> Arguments::boolean(std::string_view name) const {
  return in_command(json::require_bool(m_args, name), m_command);
}

Result<std::optional<std::string>> Arguments::optional_text(std::string_view name) const {
  const json::Value* value = json::find_member(m_args, name);
  // An absent member is not an error; only a present one must be a string.
  if (!value) return std::nullopt;
  return in_command(json::as_string(*value, name), m_command);
}

std::span<const CommandRow> command_table() { return kCommandTable; }

const CommandRow* find_command(std::string_view name) {
  // A linear search for an exact, case-sensitive name over the whole table.
  auto row = std::ranges::find(kCommandTable, name, &CommandRow::name);
  return row == std::end(kCommandTable) ? nullptr : &*row;
}

Result<Command> decode_command(std::string_view name, const json::Value& given) {
  const CommandRow* row = find_command(name);
  if (!row) return fail("unknown command `" + std::string(name) + "`");
  // A call without an argument object lacks every argument; say which one is missing.
  static const json::Value kNoArguments = json::Value::object();
  // kNoArguments is a function-local static, so the reference that Arguments keeps stays valid for
  // the whole decode.
  return row->decode(Arguments(row->name, given.is_object() ? given : kNoArguments));
}

}  // namespace velmora::bridge
