#include "core/bridge_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::bridge {
namespace {

json::Value args(std::string_view text) {
  auto value = json::parse_strict(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(json::Value{});
}

struct Rejected {
  std::string name;
  std::string command;
  std::string args;
  std::string argument;  // the error must name it, beside the command
};

TEST(DecodeCommand, RejectsMalformedArgumentsNamingArgumentAndCommand) {
  const std::vector<Rejected> rows = {
      {"count above 32 bits", "set_badge", R"({"count":5000000000,"image":""})", "count"},
      {"negative count", "set_badge", R"({"count":-1,"image":""})", "count"},
      {"fractional count", "set_badge", R"({"count":2.5,"image":""})", "count"},
      {"count in floating notation", "set_badge", R"({"count":7.0,"image":""})", "count"},
      {"count in exponent notation", "set_badge", R"({"count":7e0,"image":""})", "count"},
      {"count as text", "set_badge", R"({"count":"7","image":""})", "count"},
      {"count null", "set_badge", R"({"count":null,"image":""})", "count"},
      {"count checked before image", "set_badge", R"({"count":-1})", "count"},
      {"image missing though count is valid", "set_badge", R"({"count":7})", "image"},
      {"image not text", "set_badge", R"({"count":7,"image":0})", "image"},
      {"isInCall as text", "set_in_call", R"({"isInCall":"true"})", "isInCall"},
      {"isInCall as number", "set_in_call", R"({"isInCall":1})", "isInCall"},
      {"isInCall null", "set_in_call", R"({"isInCall":null})", "isInCall"},
      {"enabled missing", "set_autostart", R"({})", "enabled"},
      {"enabled under another case", "set_autostart", R"({"Enabled":true})", "enabled"},
      {"theme not text", "set_theme", R"({"theme":true})", "theme"},
      {"no argument object", "set_theme", "null", "theme"},
  };
  for (const Rejected& row : rows) {
    SCOPED_TRACE(row.name);
    auto decoded = decode_command(row.command, args(row.args));
    ASSERT_FALSE(decoded.has_value());
    const std::string& message = decoded.error().message;
    EXPECT_NE(message.find("`" + row.argument + "`"), std::string::npos) << message;
    EXPECT_NE(message.find("`" + row.command + "`"), std::string::npos) << message;
  }
}

TEST(DecodeCommand, DecodesEachCommandsArguments) {
  auto badge = decode_command("set_badge", args(R"({"count":4294967295,"image":"data:image/png;base64,AA","x":1})"));
  ASSERT_TRUE(badge.has_value()) << badge.error().message;
  ASSERT_TRUE(std::holds_alternative<SetBadge>(*badge));
  EXPECT_EQ(std::get<SetBadge>(*badge).count, 4294967295u);
  EXPECT_EQ(std::get<SetBadge>(*badge).image, "data:image/png;base64,AA");

  auto empty_badge = decode_command("set_badge", args(R"({"count":7,"image":""})"));
  ASSERT_TRUE(empty_badge.has_value());
  EXPECT_EQ(std::get<SetBadge>(*empty_badge).count, 7u);
  EXPECT_EQ(std::get<SetBadge>(*empty_badge).image, "");

  auto in_call = decode_command("set_in_call", args(R"({"isInCall":true})"));
  ASSERT_TRUE(in_call.has_value());
  EXPECT_TRUE(std::get<SetInCall>(*in_call).in_call);

  auto autostart = decode_command("set_autostart", args(R"({"enabled":false})"));
  ASSERT_TRUE(autostart.has_value());
  EXPECT_FALSE(std::get<SetAutostart>(*autostart).enabled);

  // Commands without arguments take any argument object, or none.
  for (std::string_view none : {"null", "{}", R"({"count":-1})"}) {
    EXPECT_TRUE(std::holds_alternative<ShowWindow>(decode_command("show_window", args(none)).value()));
    EXPECT_TRUE(std::holds_alternative<GetAutostart>(decode_command("get_autostart", args(none)).value()));
  }
}

TEST(DecodeCommand, ThemeKeepsOnlyExactLightOrDark) {
  struct Case {
    std::string_view text;
    std::optional<std::string> theme;
  };
  for (const Case& c : std::initializer_list<Case>{{"light", "light"},
                                                   {"dark", "dark"},
                                                   {"Dark", std::nullopt},
                                                   {" dark", std::nullopt},
                                                   {"dark ", std::nullopt},
                                                   {"", std::nullopt},
                                                   {"system", std::nullopt}}) {
    json::Value object = {{"theme", std::string(c.text)}};
    auto decoded = decode_command("set_theme", object);
    ASSERT_TRUE(decoded.has_value()) << c.text;
    EXPECT_EQ(std::get<SetTheme>(*decoded).theme, c.theme) << "'" << c.text << "'";
  }
}

TEST(DecodeCommand, CommandNamesMatchExactly) {
  for (std::string_view name : {"show_window", "set_badge", "set_in_call", "get_autostart", "set_autostart", "set_theme"}) {
    EXPECT_TRUE(is_bridge_command(name)) << name;
  }
  for (std::string_view name : {"Set_badge", "SET_THEME", "show_windows", "show-window", " show_window", "", "minimize"}) {
    EXPECT_FALSE(is_bridge_command(name)) << name;
    auto decoded = decode_command(name, args("{}"));
    ASSERT_FALSE(decoded.has_value()) << name;
    EXPECT_NE(decoded.error().message.find("unknown command"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmora::bridge
