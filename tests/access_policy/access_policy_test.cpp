#include "core/access_policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmora::access {
namespace {

constexpr std::string_view kAppOrigin = "https://chat.example.com";
constexpr std::string_view kLocalOrigin = "velmora://app";

AccessPolicy set_up_policy() {
  AccessPolicy policy{std::string(kLocalOrigin), builtin_permissions()};
  EXPECT_TRUE(policy.add_capability(app_origin_capability(kAppOrigin)).has_value());
  EXPECT_TRUE(policy.add_capability(titlebar_capability()).has_value());
  return policy;
}

CallerIdentity content(std::string url, bool main_frame = true) {
  return {.window_label = "main", .view_label = "main", .url = std::move(url), .is_main_frame = main_frame};
}
CallerIdentity titlebar(std::string url) {
  return {.window_label = "main", .view_label = "titlebar", .url = std::move(url), .is_main_frame = true};
}

struct Row {
  std::string name;
  CallerIdentity caller;
  std::vector<std::string> allowed;  // every other command, of both kinds, must be refused
};

std::vector<std::string> every_command() {
  std::vector<std::string> commands(std::begin(kBridgeCommands), std::end(kBridgeCommands));
  commands.insert(commands.end(), std::begin(kWindowCommands), std::end(kWindowCommands));
  // Window operations that exist but that no page is granted.
  for (const char* other : {"maximize", "unmaximize", "set_size", "set_position", "open", "Set_badge"}) {
    commands.emplace_back(other);
  }
  return commands;
}

const std::vector<std::string> kSix(std::begin(kBridgeCommands), std::end(kBridgeCommands));
std::vector<std::string> six_and_window() {
  std::vector<std::string> all = kSix;
  all.insert(all.end(), std::begin(kWindowCommands), std::end(kWindowCommands));
  return all;
}

TEST(AccessPolicy, GrantsExactlyWhatEachCallerIsDue) {
  const AccessPolicy policy = set_up_policy();
  const std::vector<Row> rows = {
      {"application page", content("https://chat.example.com/"), kSix},
      {"application page, any path and query", content("https://chat.example.com/c/42?x=1#top"), kSix},
      {"application URL written unnormalised", content("HTTPS://Chat.Example.COM:443/a/../b"), kSix},
      {"same-origin iframe of the application", content("https://chat.example.com/embed", false), kSix},
      {"offline page in the content view", content("velmora://app/offline.html?url=https%3A%2F%2Fchat"), kSix},
      {"blank start page", content("velmora://app/index.html"), kSix},
      {"title bar page", titlebar("velmora://app/titlebar.html"), six_and_window()},
      {"other origin in the content view", content("https://evil.example.net/"), {}},
      {"cross-origin iframe in the application page", content("https://evil.example.net/frame", false), {}},
      {"application host on another port", content("https://chat.example.com:8443/"), {}},
      {"application scheme downgraded", content("http://chat.example.com/"), {}},
      {"host that merely starts with the application host", content("https://chat.example.com.evil.net/"), {}},
      {"application host as user name", content("https://chat.example.com@evil.net/"), {}},
      {"local-looking host that is not ours", content("velmora://app.evil/index.html"), {}},
      {"local page inside a sub-frame", content("velmora://app/offline.html", false), {}},
      {"about:blank frame", content("about:blank", false), {}},
      {"caller URL that does not parse", content("https://chat.example.com:99999/"), {}},
      {"no URL at all", content(""), {}},
      // Window `main` covers all its views, but window operations stay with local pages.
      {"application page in the title bar view", titlebar("https://chat.example.com/"), kSix},
      {"view outside window main", {.window_label = "other", .view_label = "main",
                                    .url = "https://chat.example.com/", .is_main_frame = true}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string& command : every_command()) {
      bool expected = std::ranges::find(row.allowed, command) != row.allowed.end();
      auto decision = policy.check(row.caller, command);
      EXPECT_EQ(decision.has_value(), expected) << command;
      if (!decision) {
        EXPECT_EQ(decision.error().message, "command `" + command + "` is not allowed");
      }
    }
  }
}

TEST(AccessPolicy, NothingIsGrantedBeforeCapabilitiesAreAdded) {
  AccessPolicy policy{std::string(kLocalOrigin), builtin_permissions()};
  EXPECT_FALSE(policy.check(content("https://chat.example.com/"), "set_badge"));
  EXPECT_FALSE(policy.check(titlebar("velmora://app/titlebar.html"), "minimize"));
}

TEST(AccessPolicy, DenyPermissionWinsOverAnAllow) {
  AccessPolicy policy = set_up_policy();
  ASSERT_TRUE(policy.add_capability({.identifier = "no-badge", .windows = {"main"}, .views = {},
                                     .local_pages = false, .remote_patterns = {"https://chat.example.com/*"},
                                     .permissions = {"deny-set-badge"}}));
  EXPECT_FALSE(policy.check(content("https://chat.example.com/"), "set_badge"));
  EXPECT_TRUE(policy.check(content("https://chat.example.com/"), "set_theme"));
  // The deny covers only the callers its capability matches.
  EXPECT_TRUE(policy.check(content("velmora://app/offline.html"), "set_badge"));
}

TEST(AccessPolicy, AddingACapabilityWithAnUnknownPermissionFails) {
  AccessPolicy policy{std::string(kLocalOrigin), builtin_permissions()};
  Capability capability = app_origin_capability(kAppOrigin);
  capability.permissions.push_back("allow-open-url");
  auto added = policy.add_capability(capability);
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().message.find("allow-open-url"), std::string::npos);
  // Nothing of the rejected capability was kept.
  EXPECT_FALSE(policy.check(content("https://chat.example.com/"), "set_badge"));
  // Nor may one identifier be added twice.
  ASSERT_TRUE(policy.add_capability(titlebar_capability()));
  EXPECT_FALSE(policy.add_capability(titlebar_capability()));
}

TEST(AccessPolicy, PermissionNamesFollowTheCommandInKebabCase) {
  EXPECT_EQ(shell_permission("allow", "set_in_call"), "allow-set-in-call");
  EXPECT_EQ(shell_permission("deny", "get_autostart"), "deny-get-autostart");
  std::vector<std::string> names;
  for (const Permission& permission : builtin_permissions()) names.push_back(permission.identifier);
  for (std::string_view command : kBridgeCommands) {
    for (std::string_view verb : {"allow", "deny"}) {
      EXPECT_NE(std::ranges::find(names, shell_permission(verb, command)), names.end()) << command;
    }
  }
}

TEST(GlobMatch, StarsMatchAnyTextAndTheRestIsLiteral) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"https://a.example/*", "https://a.example/", true},
           {"https://a.example/*", "https://a.example", false},
           {"https://a.example/*", "https://a.example.evil/", false},
           {"https://a.example/*", "xhttps://a.example/", false},
           {"*.html", "velmora://app/x.html", true},
           {"a*b*c", "a-b-b-c", true},
           {"a*b*c", "a-b-b-", false},
           {"a.c", "abc", false},
           {"", "", true},
           {"*", "", true},
           {"**********b", std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), false},
       }) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

}  // namespace
}  // namespace velmora::access
