/*
 * Tests the access policy that decides whether a caller, given by window label, view label, URL
 * and main-frame flag, may run a named command. set_up_policy builds a policy over the local
 * origin and the built-in permissions, then adds the application-origin and title-bar
 * capabilities. The table test checks every known command against each caller: exactly the listed
 * commands must pass, and every refusal must carry a fixed message. Other tests cover a policy
 * with no capabilities, a deny overriding an allow, rejected capabilities, the permission and
 * capability identifiers, and glob_match on its own.
 */
#include "core/access_policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmora::access {
namespace {

constexpr std::string_view kAppOrigin = "https://chat.example.com";
constexpr std::string_view kLocalOrigin = "velmora://app";

// EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void. A failed add is reported, and the test goes on with whatever the policy holds.
AccessPolicy set_up_policy() {
  AccessPolicy policy{std::string(kLocalOrigin), builtin_permissions()};
  EXPECT_TRUE(policy.add_capability(app_origin_capability(kAppOrigin)).has_value());
  EXPECT_TRUE(policy.add_capability(titlebar_capability()).has_value());
  return policy;
}

// Both helpers place the caller in window "main". content uses the main view, and main_frame false
// models an iframe. titlebar uses the "titlebar" view and is always a main frame.
CallerIdentity content(std::string url, bool main_frame = true) {
  return {.window_label = "main", .view_label = "main", .url = std::move(url), .is_main_frame = main_frame};
}
CallerIdentity titlebar(std::string url) {
  return {.window_label = "main", .view_label = "titlebar", .url = std::move(url), .is_main_frame = true};
}

// `allowed` is compared against every_command(). So a command left out of this list is expected to
// be refused, not ignored.
struct Row {
  std::string name;
  CallerIdentity caller;
  std::vector<std::string> allowed;  // every other command, of both kinds, must be refused
};

// Written out rather than read from the command table, so that a row moved to the other
// caller changes what these tests expect of the policy.
const std::vector<std::string> kSix = {"show_window", "set_badge", "set_in_call",
                                       "set_theme",   "get_autostart", "set_autostart"};
// The window operations. Only the titlebar capability grants them, so only local pages in the
// title bar view receive them.
const std::vector<std::string> kWindow = {"minimize", "toggle_maximize", "close", "start_dragging",
                                          "internal_toggle_maximize"};

std::vector<std::string> six_and_window() {
  std::vector<std::string> all = kSix;
  all.insert(all.end(), kWindow.begin(), kWindow.end());
  return all;
}

// Builds the union of the eleven listed commands and each command-table name not already present;
// for example, set_badge from the table is skipped because kSix holds it. Six names no page is
// granted are then appended without a duplicate check. "Set_badge" differs from "set_badge" only
// in case, so it must be refused like the others.
std::vector<std::string> every_command() {
  std::vector<std::string> commands = six_and_window();
  for (const bridge::CommandRow& row : bridge::command_table()) {
    if (std::ranges::find(commands, row.name) == commands.end()) commands.emplace_back(row.name);
  }
  // Window operations that exist but that no page is granted.
  for (const char* other : {"maximize", "unmaximize", "set_size", "set_position", "open", "Set_badge"}) {
    commands.emplace_back(other);
  }
  return commands;
}

// The application origin is compared after normalisation: an uppercase scheme and host, the
// default port 443 and dot segments still match. A different port, plain http, a longer host, a
// host in the user-name part, a local page in a sub-frame, port 99999 and an empty URL all get
// nothing. The title bar view showing the application URL gets kSix, since app-origin covers every
// view of window main. It gets no window operations, because the titlebar capability is for local
// pages only.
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
    // Each caller is checked against the whole command list. A refused command must fail with
    // exactly "command `<name>` is not allowed", with the name as given.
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

// With only the built-in permissions and no capability, even a local title bar page is refused.
TEST(AccessPolicy, NothingIsGrantedBeforeCapabilitiesAreAdded) {
  AccessPolicy policy{std::string(kLocalOrigin), builtin_permissions()};
  EXPECT_FALSE(policy.check(content("https://chat.example.com/"), "set_badge"));
  EXPECT_FALSE(policy.check(titlebar("velmora://app/titlebar.html"), "minimize"));
}

// The deny capability matches window main through the remote pattern only (local_pages false). It
// names set_badge alone, so set_theme still passes, and the local offline page keeps set_badge.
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

// A capability naming an unknown permission is rejected as a whole, with the unknown identifier in
// the error. Adding the same identifier twice fails on the second add.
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

TEST(AccessPolicy, PermissionsAndGrantsCarryTheDocumentedIdentifiers) {
  struct Expected {
    std::string command, allow, deny;
  };
  const std::vector<Expected> rows = {
      {"show_window", "allow-show-window", "deny-show-window"},
      {"set_badge", "allow-set-badge", "deny-set-badge"},
      {"set_in_call", "allow-set-in-call", "deny-set-in-call"},
      {"set_theme", "allow-set-theme", "deny-set-theme"},
      {"get_autostart", "allow-get-autostart", "deny-get-autostart"},
      {"set_autostart", "allow-set-autostart", "deny-set-autostart"},
      {"minimize", "window:allow-minimize", "window:deny-minimize"},
      {"toggle_maximize", "window:allow-toggle-maximize", "window:deny-toggle-maximize"},
      {"close", "window:allow-close", "window:deny-close"},
      {"start_dragging", "window:allow-start-dragging", "window:deny-start-dragging"},
      {"internal_toggle_maximize", "window:allow-internal-toggle-maximize", "window:deny-internal-toggle-maximize"},
  };
  const std::vector<Permission> permissions = builtin_permissions();
  // With eleven rows this requires 22 permissions, so there is no permission besides one
  // allow/deny pair per command. Each pair names only its own command.
  ASSERT_EQ(permissions.size(), 2 * rows.size());
  const auto find = [&](const std::string& identifier) -> const Permission* {
    auto it = std::ranges::find(permissions, identifier, &Permission::identifier);
    return it == permissions.end() ? nullptr : &*it;
  };
  for (const Expected& row : rows) {
    SCOPED_TRACE(row.command);
    const Permission* allow = find(row.allow);
    const Permission* deny = find(row.deny);
    ASSERT_TRUE(allow && deny);
    EXPECT_EQ(allow->allows, std::vector<std::string>{row.command});
    EXPECT_TRUE(allow->denies.empty());
    EXPECT_EQ(deny->denies, std::vector<std::string>{row.command});
    EXPECT_TRUE(deny->allows.empty());
  }

  // app-origin is limited to window main with any view, and allows both local pages and the remote
  // pattern. titlebar allows any window but only the "titlebar" view, and local pages only.
  const Capability app = app_origin_capability(kAppOrigin);
  EXPECT_EQ(app.identifier, "app-origin");
  EXPECT_EQ(app.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(app.views.empty());
  EXPECT_TRUE(app.local_pages);
  EXPECT_EQ(app.remote_patterns, std::vector<std::string>{"https://chat.example.com/*"});
  EXPECT_EQ(app.permissions, (std::vector<std::string>{"allow-show-window", "allow-set-badge", "allow-set-in-call",
                                                        "allow-set-theme", "allow-get-autostart",
                                                        "allow-set-autostart"}));
  const Capability bar = titlebar_capability();
  EXPECT_EQ(bar.identifier, "titlebar");
  EXPECT_TRUE(bar.windows.empty());
  EXPECT_EQ(bar.views, std::vector<std::string>{"titlebar"});
  EXPECT_TRUE(bar.local_pages);
  EXPECT_TRUE(bar.remote_patterns.empty());
  EXPECT_EQ(bar.permissions,
            (std::vector<std::string>{"window:allow-minimize", "window:allow-toggle-maximize", "window:allow-close",
                                      "window:allow-start-dragging", "window:allow-internal-toggle-maximize"}));
}

// A star matches any text, including none; every other character is literal, so '.' matches only a
// dot. The pattern must cover the whole text from its first character. A long run of stars against
// text with no 'b' must return false.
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
