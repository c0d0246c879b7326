#pragma once
// The six bridge commands a page may send, decoded from their JSON argument object into
// typed values. Decoding only checks and converts; the shell runs the command.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"
#include "core/json.hpp"

namespace velmora::bridge {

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

using Command = std::variant<ShowWindow, SetBadge, SetInCall, GetAutostart, SetAutostart, SetTheme>;

// True for the six command names, matched exactly (case-sensitive).
bool is_bridge_command(std::string_view name);

// Decodes `args` for the command `name`, argument by argument in the documented order;
// the first failure ends decoding with an error naming the argument and the command.
// Arguments no command reads are ignored; a name other than the six is an error.
//   count: a JSON integer 0..4294967295 (no fraction, no floating notation such as 7.0)
//   image, theme: a JSON string;  isInCall, enabled: a JSON boolean
Result<Command> decode_command(std::string_view name, const json::Value& args);

}  // namespace velmora::bridge
