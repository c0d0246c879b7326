// The navigation rules as tables: what each view may load, what a new-window request
// becomes, who gets which permission, and when a failure falls back to the offline page.
#include <gtest/gtest.h>

#include "core/navigation.hpp"

namespace velmora::navigation {
namespace {

Rules rules_for(std::string_view app) {
  auto u = url::parse(app);
  EXPECT_TRUE(u);
  return {.app_url = *u, .app_origin = url::origin(*u).ascii_serialization(), .local_host = "app.invalid"};
}

const Rules kRules = rules_for("https://chat.example.com/app/");

struct NavigationRow {
  const char* url;
  Load unknown_frame;              // asked before the engine says which frame navigates
  Load main_frame;                 // asked once the main frame loads it
  std::optional<const char*> opened;  // what the default handler receives for the main frame
};

TEST(ContentNavigation, LocksTheMainFrameToTheApplicationAndLocalPages) {
  const NavigationRow rows[] = {
      {"https://chat.example.com/rooms/1", Load::allow, Load::allow, {}},
      // Ports are not compared; WebSocket schemes map onto the web ones.
      {"https://chat.example.com:8443/x", Load::allow, Load::allow, {}},
      {"wss://chat.example.com/socket", Load::allow, Load::allow, {}},
      {"ws://chat.example.com/socket", Load::refuse, Load::refuse, {}},
      // The parser lower-cases and maps the host, so these are the application itself.
      {"https://CHAT.Example.COM/", Load::allow, Load::allow, {}},
      {"about:blank", Load::allow, Load::allow, {}},
      {"about:srcdoc", Load::allow, Load::allow, {}},
      {"velmora://app.invalid/offline.html?url=x", Load::allow, Load::allow, {}},
      {"https://app.invalid/index.html", Load::allow, Load::allow, {}},
      // http where the application is https: another origin, handed to the browser.
      {"http://chat.example.com/", Load::sub_frame_only, Load::refuse, "http://chat.example.com/"},
      {"https://other.example/page?q=1", Load::sub_frame_only, Load::refuse, "https://other.example/page?q=1"},
      // Userinfo tricks name another host.
      {"https://chat.example.com@evil.example/", Load::sub_frame_only, Load::refuse,
       "https://chat.example.com@evil.example/"},
      {"https://chat.example.com.evil.example/", Load::sub_frame_only, Load::refuse,
       "https://chat.example.com.evil.example/"},
      // An IDN look-alike is another host once mapped to ASCII.
      {"https://chät.example.com/", Load::sub_frame_only, Load::refuse, "https://xn--cht-rla.example.com/"},
      {"mailto:someone@example.com", Load::refuse, Load::refuse, "mailto:someone@example.com"},
      // Schemes with no place in the browser: refused, never handed on.
      {"tel:+123456", Load::refuse, Load::refuse, {}},
      {"javascript:alert(1)", Load::refuse, Load::refuse, {}},
      {"file:///etc/passwd", Load::refuse, Load::refuse, {}},
      {"view-source:https://chat.example.com/", Load::refuse, Load::refuse, {}},
      {"velmora-evil://chat.example.com/", Load::refuse, Load::refuse, {}},
      {"ftp://chat.example.com/", Load::refuse, Load::refuse, {}},
      // Documents a page makes itself: an iframe may show them, the main frame may not.
      {"data:text/html,<p>x</p>", Load::sub_frame_only, Load::refuse, {}},
      {"blob:https://chat.example.com/0b3c2d", Load::sub_frame_only, Load::refuse, {}},
      {"not a url", Load::refuse, Load::refuse, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const NavigationVerdict unknown = content_navigation(row.url, Frame::unknown, kRules);
    EXPECT_EQ(unknown.load, row.unknown_frame);
    // Nothing is opened while the frame is unknown, unless no frame may load it at all.
    if (row.unknown_frame == Load::refuse) {
      EXPECT_EQ(unknown.open_external, row.opened ? std::optional<std::string>(*row.opened) : std::nullopt);
    } else {
      EXPECT_EQ(unknown.open_external, std::nullopt);
    }
    const NavigationVerdict main = content_navigation(row.url, Frame::main, kRules);
    EXPECT_EQ(main.load, row.main_frame);
    EXPECT_EQ(main.open_external, row.opened ? std::optional<std::string>(*row.opened) : std::nullopt);
  }
}

TEST(ContentNavigation, ApplicationOnAnIpAddressOrPort) {
  const Rules rules = rules_for("http://127.0.0.1:38917/");
  EXPECT_EQ(content_navigation("http://127.0.0.1:1/", Frame::main, rules).load, Load::allow);
  EXPECT_EQ(content_navigation("ws://127.0.0.1/", Frame::main, rules).load, Load::allow);
  EXPECT_EQ(content_navigation("http://localhost:38917/", Frame::main, rules).load, Load::refuse);
  EXPECT_EQ(content_navigation("https://127.0.0.1:38917/", Frame::main, rules).load, Load::refuse);
}

TEST(TitleBarNavigation, LocalPagesOnlyAndNothingOpened) {
  EXPECT_EQ(title_bar_navigation("velmora://app.invalid/titlebar.html", kRules), Load::allow);
  EXPECT_EQ(title_bar_navigation("about:blank", kRules), Load::allow);
  for (const char* url : {"https://chat.example.com/", "https://other.example/", "mailto:a@b.example", "tel:1",
                          "data:text/html,x", "velmora://elsewhere.invalid/titlebar.html"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(title_bar_navigation(url, kRules), Load::refuse);
  }
}

TEST(NewWindow, DownloadsNavigatesOrHandsOn) {
  using Action = NewWindowVerdict::Action;
  const struct {
    const char* url;
    Action action;
    const char* target;
  } rows[] = {
      {"https://chat.example.com/files/report.pdf", Action::download, "https://chat.example.com/files/report.pdf"},
      {"https://chat.example.com/download", Action::download, "https://chat.example.com/download"},
      {"https://chat.example.com/download?id=3", Action::download, "https://chat.example.com/download?id=3"},
      {"https://chat.example.com/backups/a.zip", Action::download, "https://chat.example.com/backups/a.zip"},
      {"https://chat.example.com:444/desktop/x", Action::download, "https://chat.example.com:444/desktop/x"},
      // Near misses are pages of the application: loaded in place.
      {"https://chat.example.com/downloads", Action::navigate, "https://chat.example.com/downloads"},
      {"https://chat.example.com/download/", Action::navigate, "https://chat.example.com/download/"},
      {"https://chat.example.com/Files/report.pdf", Action::navigate, "https://chat.example.com/Files/report.pdf"},
      {"https://chat.example.com/files", Action::navigate, "https://chat.example.com/files"},
      {"https://chat.example.com/rooms?x=1", Action::navigate, "https://chat.example.com/rooms?x=1"},
      {"https://other.example/files/report.pdf", Action::open_external, "https://other.example/files/report.pdf"},
      {"mailto:a@b.example", Action::open_external, "mailto:a@b.example"},
      {"tel:+123", Action::nothing, ""},
      {"about:blank", Action::nothing, ""},
      {"javascript:alert(1)", Action::nothing, ""},
      {"", Action::nothing, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const NewWindowVerdict verdict = new_window(row.url, kRules);
    EXPECT_EQ(verdict.action, row.action);
    EXPECT_EQ(verdict.target, row.target);
  }
}

TEST(Permissions, GrantedToTheApplicationOriginOnly) {
  const std::optional<std::string> app = "https://chat.example.com/rooms/1";
  for (const Permission p : {Permission::microphone, Permission::camera, Permission::notifications}) {
    EXPECT_TRUE(grant_permission(p, app, kRules));
    // Unlike navigation, the port counts here.
    EXPECT_FALSE(grant_permission(p, "https://chat.example.com:8443/", kRules));
    EXPECT_FALSE(grant_permission(p, "http://chat.example.com/", kRules));
    EXPECT_FALSE(grant_permission(p, "velmora://app.invalid/offline.html", kRules));
    EXPECT_FALSE(grant_permission(p, "about:blank", kRules));
    EXPECT_FALSE(grant_permission(p, "not a url", kRules));
    EXPECT_FALSE(grant_permission(p, std::nullopt, kRules));
  }
  EXPECT_FALSE(grant_permission(Permission::other, app, kRules));
  // An opaque application origin ("null") never matches an opaque page origin.
  const Rules opaque = rules_for("about:blank");
  EXPECT_FALSE(grant_permission(Permission::camera, "data:text/html,x", opaque));
}

TEST(Offline, UrlCarriesTheApplicationFormEncoded) {
  const auto app = url::parse("https://chat.example.com/a b?x=1&y=two words#f");
  ASSERT_TRUE(app);
  EXPECT_EQ(offline_url("velmora://app.invalid", *app),
            "velmora://app.invalid/offline.html?url=https%3A%2F%2Fchat.example.com%2Fa%2520b%3Fx%3D1%26y%3Dtwo%2520words%23f");
  // What the parser leaves unescaped goes through the form encoding's own rules.
  const auto spaced = url::parse("sc:a b*-._~");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(offline_url("velmora://app.invalid", *spaced), "velmora://app.invalid/offline.html?url=sc%3Aa+b*-._%7E");
  const auto bare = url::parse("https://chat.example.com");
  ASSERT_TRUE(bare);
  EXPECT_EQ(offline_url("velmora://app.invalid", *bare),
            "velmora://app.invalid/offline.html?url=https%3A%2F%2Fchat.example.com%2F");
}

TEST(Offline, FallsBackOnlyWhenNoServerAnsweredAndNothingCancelled) {
  constexpr std::string_view kLocal = "velmora://app.invalid";
  const struct {
    const char* name;
    Completion completion;
    const char* current;
    bool falls_back;
  } rows[] = {
      {"loaded", {.success = true, .http_status = 200}, "https://chat.example.com/", false},
      {"unreachable", {.success = false}, "https://chat.example.com/", true},
      {"404 answer", {.success = false, .http_status = 404}, "https://chat.example.com/", false},
      {"500 answer", {.success = false, .http_status = 500}, "https://chat.example.com/", false},
      {"cancelled", {.success = false, .cancelled = true}, "https://chat.example.com/", false},
      {"local page failed", {.success = false}, "velmora://app.invalid/offline.html?url=x", false},
      {"blank page failed", {.success = false}, "about:blank", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(falls_back_offline(row.completion, row.current, kLocal), row.falls_back);
  }
}

}  // namespace
}  // namespace velmora::navigation
