/*
 * Tests the bridge's command decoding and the table behind it. decode_command looks a name up with
 * find_command in command_table, whose rows each carry a name, a caller and a decode function
 * turning a JSON argument object into one alternative of the Command variant, or into an error
 * that names the argument and the command. The tests check rejection messages, how each command
 * reads its arguments, exact name matching, and that no two rows share a name or a variant
 * alternative. The last test reads the shipped page sources, pulls out every command name they
 * send, and checks each against the table and the access policy.
 */
#include "core/bridge_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "core/access_policy.hpp"

namespace velmora::bridge {
namespace {

// A parse failure records a test failure naming the text but still returns a default json::Value,
// so the calling test goes on and fails at its own assertions.
json::Value args(std::string_view text) {
  auto value = json::parse_strict(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(json::Value{});
}

// The test matches these names wrapped in backticks, so the error has to write the argument
// exactly as `count` or `isInCall`, with the same case.
struct Rejected {
  std::string name;
  std::string command;
  std::string args;
  std::string argument;  // the error must name it, beside the command
};

TEST(DecodeCommand, RejectsMalformedArgumentsNamingArgumentAndCommand) {
  // 5000000000 is above 4294967295, the largest 32-bit count. 7.0 and 7e0 are refused although
  // they are whole numbers, so a count has to be written as a plain integer. The row with a bad
  // count and no image must name `count`, which fixes the order in which the arguments are
  // checked.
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
    // Both names must appear, for example "`count`" and "`set_badge`" for the first row.
    EXPECT_NE(message.find("`" + row.argument + "`"), std::string::npos) << message;
    EXPECT_NE(message.find("`" + row.command + "`"), std::string::npos) << message;
  }
}

TEST(DecodeCommand, DecodesEachCommandsArguments) {
  // 4294967295 is accepted as the upper bound, and the unknown member "x" is ignored rather than
  // refused.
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
    // An argument-less command decodes even when the object holds an invalid count; none of its
    // members are read.
    EXPECT_TRUE(std::holds_alternative<ShowWindow>(decode_command("show_window", args(none)).value()));
    EXPECT_TRUE(std::holds_alternative<GetAutostart>(decode_command("get_autostart", args(none)).value()));
  }
}

// A theme other than exactly "light" or "dark" does not make the command fail: it decodes with
// theme set to nullopt.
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

TEST(DecodeCommand, WindowCommandsTakeAnOptionalLabel) {
  for (const CommandRow& row : command_table()) {
    // Only the rows for the title-bar caller are window commands. Each must decode to a type
    // derived from WindowTarget, otherwise target() records a failure.
    if (row.caller != Caller::title_bar) continue;
    SCOPED_TRACE(row.name);
    auto labelled = decode_command(row.name, args(R"({"label":"main","x":1})"));
    ASSERT_TRUE(labelled.has_value()) << labelled.error().message;
    const auto target = [](const Command& command) {
      return std::visit([](const auto& typed) -> std::optional<std::string> {
        if constexpr (std::is_base_of_v<WindowTarget, std::decay_t<decltype(typed)>>) return typed.label;
        ADD_FAILURE() << "not a window command";
        return std::nullopt;
      }, command);
    };
    EXPECT_EQ(target(*labelled), "main");
    // A null, an empty object and even an array all give no label instead of an error, whereas a
    // label that is not text is refused and the error names `label`.
    for (std::string_view none : {"null", "{}", "[]"}) {
      auto unlabelled = decode_command(row.name, args(none));
      ASSERT_TRUE(unlabelled.has_value()) << none;
      EXPECT_EQ(target(*unlabelled), std::nullopt) << none;
    }
    auto bad = decode_command(row.name, args(R"({"label":7})"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().message.find("`label`"), std::string::npos) << bad.error().message;
  }
}

TEST(DecodeCommand, CommandNamesMatchExactly) {
  for (std::string_view name : {"show_window", "set_badge", "set_in_call", "get_autostart", "set_autostart",
                                "set_theme", "minimize", "toggle_maximize", "close", "start_dragging",
                                "internal_toggle_maximize"}) {
    const CommandRow* row = find_command(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->name, name);
  }
  // Near misses must all miss: changed case, a plural, a hyphen, a leading space, the empty name,
  // and a ten-character view ending in NUL. That last one means matching uses the view's full
  // length and does not stop at the NUL.
  for (std::string_view name : std::initializer_list<std::string_view>{"Set_badge", "SET_THEME", "show_windows", "show-window", " show_window", "",
                                "maximize", std::string_view("set_badge\0", 10)}) {
    EXPECT_EQ(find_command(name), nullptr) << name;
    auto decoded = decode_command(name, args("{}"));
    ASSERT_FALSE(decoded.has_value()) << name;
    EXPECT_NE(decoded.error().message.find("unknown command"), std::string::npos);
  }
  // One row per name, and every row's command decodes to a type of its own.
  std::set<std::string_view> names;
  // Holds the variant index() of each decoded row; a repeated index means two rows decode to the
  // same alternative.
  std::set<std::size_t> types;
  for (const CommandRow& row : command_table()) {
    EXPECT_TRUE(names.insert(row.name).second) << "two rows named " << row.name;
    // Valid arguments for every row at once (a new command's go here too); each reads its own.
    auto decoded = row.decode(Arguments(row.name, args(R"({"count":1,"image":"","isInCall":true,"theme":"dark","enabled":true})")));
    ASSERT_TRUE(decoded.has_value()) << row.name;
    EXPECT_TRUE(types.insert(decoded->index()).second) << row.name << " decodes to another row's type";
  }
}

// The names the shell's own pages send, read from the pages themselves: a command renamed
// on one side only, or sent by a page its caller may not use, fails here.
TEST(CommandTable, EveryCommandThePagesSendIsARowTheirCallerMayUse) {
  // The policy gets two capabilities, one for the application origin and one for the title bar.
  // The two identities differ only in view label and URL, which decides what each page may call.
  access::AccessPolicy policy("velmora://app", access::builtin_permissions());
  ASSERT_TRUE(policy.add_capability(access::app_origin_capability("https://chat.example.com")));
  ASSERT_TRUE(policy.add_capability(access::titlebar_capability()));
  const access::CallerIdentity application{
      .window_label = "main", .view_label = "main", .url = "https://chat.example.com/", .is_main_frame = true};
  const access::CallerIdentity title_bar{
      .window_label = "main", .view_label = "titlebar", .url = "velmora://app/titlebar.html", .is_main_frame = true};
  // A call with a literal name, `invoke('set_badge', ...)`, and a caption button's action.
  const std::regex invoked(R"re(invoke\(\s*['"]([^'"]*)['"])re");
  // Captures the value of each data-action attribute, the way caption buttons name their command.
  const std::regex action(R"re(data-action="([^"]*)")re");
  struct Page {
    const char* file;
    const access::CallerIdentity& caller;
  };
  for (const Page& page : {Page{"static/bridge.js", application}, Page{"static/titlebar.html", title_bar},
                           Page{"static/drag_region.js", title_bar}}) {
    SCOPED_TRACE(page.file);
    // Pages are read from VELMORA_SOURCE_DIR, and both patterns run over every page, so a
    // data-action in a script or an invoke call in the title bar is caught as well.
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/" + page.file);
    ASSERT_TRUE(in) << "cannot read the page";
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> sent;
    for (const std::regex& pattern : {invoked, action}) {
      for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) sent.push_back((*it)[1]);
    }
    // Without this, a page whose calls no longer fit the patterns would pass with nothing checked.
    EXPECT_FALSE(sent.empty()) << "no command found: the patterns above no longer fit the page";
    for (const std::string& name : sent) {
      EXPECT_NE(find_command(name), nullptr) << name << " has no row";
      // The check runs as the page's own caller, so a title-bar-only command sent from bridge.js
      // fails here even though the table has a row for it.
      auto allowed = policy.check(page.caller, name);
      EXPECT_TRUE(allowed.has_value()) << name << ": " << (allowed ? "" : allowed.error().message);
    }
  }
}

}  // namespace
}  // namespace velmora::bridge
