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

// A page's navigation without a gesture.
NavigationVerdict page_navigation(std::string_view url, Frame frame, const Rules& rules = kRules) {
  return content_navigation({.url = url, .frame = frame}, rules);
}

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
      // The shell's own pages are the shell's to show (see below), never a page's.
      {"velmora://app.invalid/offline.html?url=x", Load::refuse, Load::refuse, {}},
      {"https://app.invalid/index.html", Load::refuse, Load::refuse, {}},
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
      // No frame can show a mail address; without a gesture only the main frame's hands it on.
      {"mailto:someone@example.com", Load::sub_frame_only, Load::refuse, "mailto:someone@example.com"},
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
    const NavigationVerdict unknown = page_navigation(row.url, Frame::unknown);
    EXPECT_EQ(unknown.load, row.unknown_frame);
    // Nothing is opened while the frame is unknown, unless no frame may load it at all.
    if (row.unknown_frame == Load::refuse) {
      EXPECT_EQ(unknown.open_external, row.opened ? std::optional<std::string>(*row.opened) : std::nullopt);
    } else {
      EXPECT_EQ(unknown.open_external, std::nullopt);
    }
    const NavigationVerdict main = page_navigation(row.url, Frame::main);
    EXPECT_EQ(main.load, row.main_frame);
    EXPECT_EQ(main.open_external, row.opened ? std::optional<std::string>(*row.opened) : std::nullopt);
  }
}

TEST(ContentNavigation, ApplicationOnAnIpAddressOrPort) {
  const Rules rules = rules_for("http://127.0.0.1:38917/");
  EXPECT_EQ(page_navigation("http://127.0.0.1:1/", Frame::main, rules).load, Load::allow);
  EXPECT_EQ(page_navigation("ws://127.0.0.1/", Frame::main, rules).load, Load::allow);
  EXPECT_EQ(page_navigation("http://localhost:38917/", Frame::main, rules).load, Load::refuse);
  EXPECT_EQ(page_navigation("https://127.0.0.1:38917/", Frame::main, rules).load, Load::refuse);
}

TEST(ContentNavigation, LocalPagesLoadOnlyWhenTheShellSendsTheViewThere) {
  const struct {
    const char* url;
    Initiator initiator;
    Frame frame;
    Load load;
  } rows[] = {
      {"velmora://app.invalid/offline.html?url=https%3A%2F%2Fchat.example.com%2F", Initiator::shell, Frame::unknown,
       Load::allow},
      {"velmora://app.invalid/offline.html?url=https%3A%2F%2Fchat.example.com%2F", Initiator::shell, Frame::main,
       Load::allow},
      // A page could otherwise replace the application with "Velmora stopped", or with an
      // offline page whose retry goes wherever it says.
      {"velmora://app.invalid/offline.html?reason=stopped", Initiator::page, Frame::unknown, Load::refuse},
      {"velmora://app.invalid/offline.html?url=https%3A%2F%2Fevil.example%2F", Initiator::page, Frame::main,
       Load::refuse},
      {"velmora://app.invalid/index.html", Initiator::page, Frame::unknown, Load::refuse},
      // The local host in any scheme is the shell's too.
      {"https://app.invalid/offline.html", Initiator::page, Frame::unknown, Load::refuse},
      // Frames' own empty documents.
      {"about:blank", Initiator::page, Frame::unknown, Load::allow},
      {"about:srcdoc", Initiator::page, Frame::unknown, Load::allow},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.url) + (row.initiator == Initiator::shell ? " by the shell" : " by a page"));
    for (const Gesture gesture : {Gesture::none, Gesture::fresh}) {
      const NavigationVerdict verdict =
          content_navigation({.url = row.url, .frame = row.frame, .initiator = row.initiator, .gesture = gesture}, kRules);
      EXPECT_EQ(verdict.load, row.load);
      EXPECT_EQ(verdict.open_external, std::nullopt);
    }
  }
}

TEST(ContentNavigation, HandsOnForTheMainFrameOrOnceForAFreshGesture) {
  const struct {
    const char* name;
    const char* url;
    Frame frame;
    Gesture gesture;
    Load load;
    bool opened;
  } rows[] = {
      // A frame that points itself or a child at a mail address, without the user.
      {"frame's mail, no gesture", "mailto:victim@example.com?attach=/home/user/.ssh/id_rsa", Frame::unknown,
       Gesture::none, Load::sub_frame_only, false},
      {"mail with a click", "mailto:a@b.example", Frame::unknown, Gesture::fresh, Load::refuse, true},
      // The same click asking again: a single click starts one program.
      {"mail with a spent click", "mailto:a@b.example", Frame::unknown, Gesture::spent, Load::refuse, false},
      // The main frame's own navigations are the application's.
      {"application's mail", "mailto:a@b.example", Frame::main, Gesture::none, Load::refuse, true},
      {"application's mail, spent click", "mailto:a@b.example", Frame::main, Gesture::spent, Load::refuse, false},
      // A click inside an embed navigates the embed; the main frame's load hands it on.
      {"embed link with a click", "https://other.example/", Frame::unknown, Gesture::fresh, Load::sub_frame_only,
       false},
      {"application link with a click", "https://other.example/", Frame::main, Gesture::fresh, Load::refuse, true},
      {"application link, no gesture", "https://other.example/", Frame::main, Gesture::none, Load::refuse, true},
      {"top navigation, spent click", "https://other.example/", Frame::main, Gesture::spent, Load::refuse, false},
      {"telephone with a click", "tel:+1", Frame::unknown, Gesture::fresh, Load::refuse, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const NavigationVerdict verdict =
        content_navigation({.url = row.url, .frame = row.frame, .gesture = row.gesture}, kRules);
    EXPECT_EQ(verdict.load, row.load);
    EXPECT_EQ(verdict.open_external.has_value(), row.opened);
    EXPECT_EQ(verdict.open_external.value_or(""), row.opened ? row.url : "");
  }
}

TEST(GestureLedger, AnInputThatHandedSomethingOnAndEveryEarlierOneAreSpent) {
  GestureLedger ledger;
  EXPECT_EQ(ledger.judge(std::nullopt), Gesture::none);
  EXPECT_EQ(ledger.judge(0), Gesture::fresh);
  EXPECT_EQ(ledger.judge(3), Gesture::fresh);
  ledger.spend(3);
  EXPECT_EQ(ledger.judge(3), Gesture::spent);
  EXPECT_EQ(ledger.judge(2), Gesture::spent);
  EXPECT_EQ(ledger.judge(4), Gesture::fresh);
  EXPECT_EQ(ledger.judge(std::nullopt), Gesture::none);
  // Spending an older input later does not bring spent ones back.
  ledger.spend(1);
  EXPECT_EQ(ledger.judge(3), Gesture::spent);
}

TEST(Downloads, TheApplicationsOwnOrOnePerFreshGesture) {
  const struct {
    const char* name;
    const char* referrer;
    Gesture gesture;
    bool allowed;
  } rows[] = {
      {"application page", "https://chat.example.com/rooms/1", Gesture::none, true},
      {"application on another port", "https://chat.example.com:8443/x", Gesture::none, true},
      {"another site's frame", "https://other.example/embed", Gesture::none, false},
      {"a look-alike host", "https://chat.example.com.evil.example/", Gesture::none, false},
      // A page that sends no referrer may be anyone's.
      {"no referrer", "", Gesture::none, false},
      {"another site's frame, clicked", "https://other.example/embed", Gesture::fresh, true},
      {"another site's frame, spent click", "https://other.example/embed", Gesture::spent, false},
      {"no referrer, clicked", "", Gesture::fresh, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(download_allowed(row.referrer, row.gesture, kRules), row.allowed);
  }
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
    const NewWindowVerdict verdict = new_window(row.url, Gesture::fresh, kRules);
    EXPECT_EQ(verdict.action, row.action);
    EXPECT_EQ(verdict.target, row.target);
    // Without a fresh gesture nothing is handed on; the application's own pages still load.
    for (const Gesture gesture : {Gesture::none, Gesture::spent}) {
      const NewWindowVerdict without = new_window(row.url, gesture, kRules);
      EXPECT_EQ(without.action, row.action == Action::open_external ? Action::nothing : row.action);
    }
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
      {"offline page failed to load",
       {.success = false, .failed_url = "velmora://app.invalid/offline.html?url=x"}, "https://chat.example.com/",
       false},
      // The offline page's own retry failing: a fresh offline page, a fresh countdown.
      {"retry from the offline page failed", {.success = false, .failed_url = "https://chat.example.com/"},
       "velmora://app.invalid/offline.html?url=x", true},
      {"retry from the stopped page failed", {.success = false, .failed_url = "https://chat.example.com/"},
       "velmora://app.invalid/offline.html?reason=stopped&url=x", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(falls_back_offline(row.completion, row.current, kLocal), row.falls_back);
  }
}

}  // namespace
}  // namespace velmora::navigation
