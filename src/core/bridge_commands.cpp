#include "core/bridge_commands.hpp"

#include <algorithm>
#include <utility>

#include "core/access_policy.hpp"

namespace velmora::bridge {
namespace {

// Puts the command's name in front of a member reader's error ("missing field `image`").
template <class T>
Result<T> in_command(Result<T> value, std::string_view command) {
  if (!value) return fail("invalid arguments for command `" + std::string(command) + "`: " + value.error().message);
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
    auto count = in_command(json::require_u32(args, "count"), name);
    if (!count) return std::unexpected(count.error());
    auto image = in_command(json::require_string(args, "image"), name);
    if (!image) return std::unexpected(image.error());
    return SetBadge{.count = *count, .image = std::move(*image)};
  }
  if (name == "set_in_call") {
    auto in_call = in_command(json::require_bool(args, "isInCall"), name);
    if (!in_call) return std::unexpected(in_call.error());
    return SetInCall{.in_call = *in_call};
  }
  if (name == "set_autostart") {
    auto enabled = in_command(json::require_bool(args, "enabled"), name);
    if (!enabled) return std::unexpected(enabled.error());
    return SetAutostart{.enabled = *enabled};
  }
  if (name == "set_theme") {
    auto theme = in_command(json::require_string(args, "theme"), name);
    if (!theme) return std::unexpected(theme.error());
    return SetTheme{.theme = known_theme(std::move(*theme))};
  }
  return fail("unknown command `" + std::string(name) + "`");
}

}  // namespace velmora::bridge
