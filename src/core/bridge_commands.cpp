#include "core/bridge_commands.hpp"

#include <algorithm>
#include <utility>

#include "core/access_policy.hpp"

namespace velmora::bridge {
namespace {

// Puts the command's name in front of a member reader's error ("missing field `image`").
template <class T>
Result<T> in_command(Result<T> value, std::string_view command) {
  if (!value) return fail(std::move(value.error()).with_context("invalid arguments for command `" + std::string(command) + "`"));
  return value;
}

std::optional<std::string> known_theme(std::string text) {
  if (text == "light" || text == "dark") return text;
  return std::nullopt;
}

}  // namespace

bool is_bridge_command(std::string_view name) {
  return std::ranges::find(access::kBridgeCommands, name) != std::end(access::kBridgeCommands);
}

Result<Command> decode_command(std::string_view name, const json::Value& given) {
  // A call without an argument object lacks every argument; say which one is missing.
  static const json::Value kNoArguments = json::Value::object();
  const json::Value& args = given.is_object() ? given : kNoArguments;
  if (name == "show_window") return ShowWindow{};
  if (name == "get_autostart") return GetAutostart{};
  if (name == "set_badge") {
    auto count = TRY(in_command(json::require_u32(args, "count"), name));
    auto image = TRY(in_command(json::require_string(args, "image"), name));
    return SetBadge{.count = count, .image = std::move(image)};
  }
  if (name == "set_in_call") {
    return SetInCall{.in_call = TRY(in_command(json::require_bool(args, "isInCall"), name))};
  }
  if (name == "set_autostart") {
    return SetAutostart{.enabled = TRY(in_command(json::require_bool(args, "enabled"), name))};
  }
  if (name == "set_theme") {
    return SetTheme{.theme = known_theme(TRY(in_command(json::require_string(args, "theme"), name)))};
  }
  return fail("unknown command `" + std::string(name) + "`");
}

}  // namespace velmora::bridge
