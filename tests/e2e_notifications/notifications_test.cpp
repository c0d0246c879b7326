// What pages can put on the desktop, on the real program. A notification service of the
// test's own stands in for the desktop's on the session's private bus; the application
// page runs the scripts the test serves it, one after another.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/http_server.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"
#include "support/bus_thread.hpp"
#include "support/notification_double.hpp"

namespace velmora::test {
namespace {

constexpr auto kStartTimeout = 60s;
constexpr auto kTimeout = 30s;

const std::string kApp = "http://127.0.0.1:" + std::to_string(VELMORA_E2E_PORT);
// The same server under another name: another site.
const std::string kOtherSite = "http://localhost:" + std::to_string(VELMORA_E2E_PORT);

// Runs the scripts /script/0, /script/1, ... in turn as the test serves them; a script
// that throws reports it at /threw.
constexpr const char* kAppPage = R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body>
<script>
(async () => {
  for (let n = 0;; ++n) {
    let response = null;
    while (!response || !response.ok) {
      response = await fetch('/script/' + n).catch(() => null);
      if (!response || !response.ok) await new Promise(r => setTimeout(r, 100));
    }
    try { await (0, eval)(await response.text()); }
    catch (e) { navigator.sendBeacon('/threw?script=' + n + '&error=' + encodeURIComponent(String(e))); }
  }
})();
</script></body></html>
)";

// What a document is told about the notification permission: the property, the answer to
// a request (as a promise and through the older callback), the Permissions API's state. Reported as /answers?who=<who>&all=<a,b,c>.
constexpr const char* kPermissionProbe = R"(
(async () => {
  const who = new URLSearchParams(location.search).get('who') || 'main';
  const answers = [Notification.permission];
  answers.push(await Notification.requestPermission());
  answers.push(await new Promise((answer) => Notification.requestPermission(answer)));
  answers.push((await navigator.permissions.query({ name: 'notifications' })).state);
  navigator.sendBeacon('/answers?who=' + who + '&all=' + answers.join(','));
})();
)";

// One launcher-entry Update as a dock hears it.
struct LauncherUpdate {
  std::string sender;
  std::string path;
  std::string app_uri;
  std::int64_t count = -1;
  bool visible = false;
};

LauncherUpdate launcher_update(const char* sender, const char* path, GVariant* parameters) {
  const char* app_uri = nullptr;
  g_autoptr(GVariant) properties = nullptr;
  g_variant_get(parameters, "(&s@a{sv})", &app_uri, &properties);
  LauncherUpdate update{.sender = sender ? sender : "", .path = path ? path : "", .app_uri = app_uri};
  gint64 count = -1;
  gboolean visible = FALSE;
  if (g_variant_lookup(properties, "count", "x", &count)) update.count = count;
  if (g_variant_lookup(properties, "count-visible", "b", &visible)) update.visible = visible;
  return update;
}

// A dock that starts on the session's bus: listens for launcher-entry updates from then on,
// as docks do, and records each.
class DockDouble {
 public:
  explicit DockDouble(const std::string& bus_address) : m_bus_thread(bus_address, "the dock double") {
    m_bus_thread.run([this] {
      m_subscription = g_dbus_connection_signal_subscribe(
          m_bus_thread.connection(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const char* sender, const char* path, const char*, const char*, GVariant* parameters,
             gpointer data) {
            if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) return;
            auto* self = static_cast<DockDouble*>(data);
            LauncherUpdate update = launcher_update(sender, path, parameters);
            self->m_recorded.change([&] { self->m_updates.push_back(std::move(update)); });
          },
          this, nullptr);
    });
  }
  ~DockDouble() {
    m_bus_thread.run([this] { g_dbus_connection_signal_unsubscribe(m_bus_thread.connection(), m_subscription); });
  }
  DockDouble(const DockDouble&) = delete;
  DockDouble& operator=(const DockDouble&) = delete;

  // The first update heard, waiting for it.
  std::optional<LauncherUpdate> first_update(std::chrono::milliseconds timeout) const {
    std::optional<LauncherUpdate> first;
    m_recorded.wait(timeout, [&] {
      m_recorded.read([&] {
        if (!m_updates.empty()) first = m_updates.front();
      });
      return first.has_value();
    });
    return first;
  }

  // Asks the entry that sent `update` for its state, as a dock may.
  std::optional<LauncherUpdate> query(const LauncherUpdate& update) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        m_bus_thread.connection(), update.sender.c_str(), update.path.c_str(), "com.canonical.Unity.LauncherEntry",
        "Query", nullptr, G_VARIANT_TYPE("(sa{sv})"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    if (!reply) return std::nullopt;
    return launcher_update(update.sender.c_str(), update.path.c_str(), reply);
  }

 private:
  Recorded m_recorded;
  std::vector<LauncherUpdate> m_updates;
  BusThread m_bus_thread;  // after the state it records: its thread ends first
  guint m_subscription = 0;
};

class Notifications : public ::testing::Test {
 protected:
  Notifications() : m_port_lock(VELMORA_E2E_PORT), server(VELMORA_E2E_PORT) { server.page("/", kAppPage); }

  Process& start() {
    Process& app = session.launch(VELMORA_E2E_PROGRAM, {}, {"XDG_DOWNLOAD_DIR=" + (session.root() / "downloads").string()});
    EXPECT_TRUE(server.wait_for_path("/script/0", kStartTimeout)) << app.stderr_text();
    return app;
  }

  // Has the application page run `script` next; what it does, it reports itself.
  void page_runs(const std::string& script) {
    server.page("/script/" + std::to_string(m_scripts++), script, "text/javascript");
  }

  // No script the page ran has thrown.
  void expect_no_script_threw() {
    for (const RecordedRequest& r : server.requests()) {
      if (r.path == "/threw") ADD_FAILURE() << "script " << r.param("script") << " threw " << r.param("error");
    }
  }

  // What the document `who` reported with the permission probe.
  std::string answers(const std::string& who) {
    auto r = server.wait_for([&](const RecordedRequest& r) { return r.path == "/answers" && r.param("who") == who; },
                             kTimeout);
    return r ? r->param("all") : "<none>";
  }

  PortLock m_port_lock;
  Session session;
  HttpServer server;
  int m_scripts = 0;
};

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A page's notification texts, as the page gives them (script expressions) and as the
// desktop must get them: the title as it is, the body escaped for a service that renders
// body markup and as it is for one that does not; both cut where a character ends.
struct TextRow {
  const char* name;
  std::string title;  // a script expression
  std::string body;   // a script expression
  std::string summary;
  std::string body_for_markup;
  std::string body_for_plain;
};

const std::string kCut = "\u2026";

const std::vector<TextRow> kTextRows{
    {"Message", "'New message'", "'Ada: are you there?'", "New message", "Ada: are you there?", "Ada: are you there?"},
    {"Tags", "'<b>Ada</b>'", "'<b>hi</b> <i>there</i>'", "<b>Ada</b>", "&lt;b&gt;hi&lt;/b&gt; &lt;i&gt;there&lt;/i&gt;",
     "<b>hi</b> <i>there</i>"},
    {"Entities", "'&amp;'", "'&amp; &lt; &#60;'", "&amp;", "&amp;amp; &amp;lt; &amp;#60;", "&amp; &lt; &#60;"},
    {"LoneLessThanAndAmpersand", "'a < b & c'", "'a < b & c'", "a < b & c", "a &lt; b &amp; c", "a < b & c"},
    {"Anchor", "'Bank'", R"('<a href="https://evil.example/x">https://bank.example/</a>')", "Bank",
     "&lt;a href=&quot;https://evil.example/x&quot;&gt;https://bank.example/&lt;/a&gt;",
     R"(<a href="https://evil.example/x">https://bank.example/</a>)"},
    {"Image", "'Picture'", R"('<img src="file:///etc/passwd"/> it\'s here')", "Picture",
     "&lt;img src=&quot;file:///etc/passwd&quot;/&gt; it&apos;s here", R"(<img src="file:///etc/passwd"/> it's here)"},
    // A few hundred characters of title; a few KiB of body, two bytes a character here.
    {"VeryLong", "'T'.repeat(1000)", "'\u00e9'.repeat(5000)", repeat("T", 255) + kCut, repeat("\u00e9", 2046) + kCut,
     repeat("\u00e9", 2046) + kCut},
    // Cut first, escaped after: no entity is ever cut in half.
    {"VeryLongOfAmpersands", "'&'", "'&'.repeat(5000)", "&", repeat("&amp;", 4093) + kCut, repeat("&", 4093) + kCut},
};

// Has the page show every row, one at a time, and says /sent?phase=<phase> after.
std::string show_text_rows(const std::string& phase) {
  std::string rows;
  for (const TextRow& row : kTextRows) rows += "[" + row.title + ", " + row.body + "],";
  return "(async () => {"
         "  for (const [title, body] of [" + rows + "]) {"
         "    new Notification(title, { body });"
         "    await new Promise((r) => setTimeout(r, 250));"
         "  }"
         "  navigator.sendBeacon('/sent?phase=" + phase + "');"
         "})()";
}

// A chat message is text: whatever it holds, the desktop shows it as it was sent, with the
// program's icon, whether the notification service renders markup in the body (as dunst
// does) or not, and the service is asked again when another program takes its place. A
// download's file name is text too.
TEST_F(Notifications, TextsReachTheDesktopAsSentWithOrWithoutBodyMarkup) {
  server.respond("/report", 200, "report", "text/plain",
                 {{"Content-Disposition", "attachment; filename=\"R&D <draft>.txt\""}});
  auto markup = std::make_unique<NotificationDouble>(session.bus_address(), BodyMarkup::rendered);
  auto& app = start();

  const auto check = [&](const std::vector<Notified>& notified, bool rendered) {
    ASSERT_EQ(notified.size(), kTextRows.size());
    for (std::size_t i = 0; i < kTextRows.size(); ++i) {
      const TextRow& row = kTextRows[i];
      SCOPED_TRACE(std::string(row.name) + (rendered ? " (body markup)" : " (plain)"));
      EXPECT_EQ(notified[i].summary, row.summary);
      EXPECT_EQ(notified[i].body, rendered ? row.body_for_markup : row.body_for_plain);
      EXPECT_EQ(notified[i].app_icon, "com.velmora.desktop");
    }
  };

  page_runs(show_text_rows("markup"));
  ASSERT_TRUE(server.wait_for([](const RecordedRequest& r) { return r.param("phase") == "markup"; }, kTimeout))
      << app.stderr_text();
  ASSERT_TRUE(markup->wait(kTimeout, [&] { return markup->notified().size() >= kTextRows.size(); }));
  check(markup->notified(), true);

  page_runs("const link = document.createElement('a'); link.href = '/report'; link.download = '';"
            "document.body.append(link); link.click();");
  const auto download = markup->wait_for("Download complete", kTimeout);
  ASSERT_TRUE(download) << app.stderr_text();
  EXPECT_EQ(download->body, "R&amp;D _draft_.txt");  // the file name itself has no < or >
  EXPECT_EQ(download->app_icon, "com.velmora.desktop");

  // Another service, which shows bodies as they are, takes the name.
  markup.reset();
  NotificationDouble plain(session.bus_address(), BodyMarkup::plain);
  ASSERT_TRUE(plain.wait(kTimeout, [&] { return plain.capability_queries() > 0; }));
  page_runs(show_text_rows("plain"));
  ASSERT_TRUE(server.wait_for([](const RecordedRequest& r) { return r.param("phase") == "plain"; }, kTimeout));
  ASSERT_TRUE(plain.wait(kTimeout, [&] { return plain.notified().size() >= kTextRows.size(); }));
  check(plain.notified(), false);
  expect_no_script_threw();
}

// A burst does not become as many pop-ups: a few a second reach the desktop, and the page
// hears that the others closed. A notification with the tag of one still shown takes its
// place, and a click on it reaches the latest.
TEST_F(Notifications, BurstsAreCappedAndATagReplacesItsNotification) {
  NotificationDouble desktop(session.bus_address());
  auto& app = start();
  page_runs("(async () => {"
            "  let closed = 0;"
            "  for (let i = 0; i < 300; ++i) new Notification('Burst ' + i).onclose = () => ++closed;"
            "  await new Promise((r) => setTimeout(r, 3000));"
            "  navigator.sendBeacon('/burst?closed=' + closed);"
            "})()");
  const auto burst = server.wait_for_path("/burst", kStartTimeout);
  ASSERT_TRUE(burst) << app.stderr_text();
  const auto shown = desktop.notified();
  // A handful, in the order sent: the first ones, all within the burst's first second.
  ASSERT_GE(shown.size(), 1u);
  EXPECT_LE(shown.size(), 10u);
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].summary, "Burst " + std::to_string(i));
  EXPECT_EQ(std::stoul(burst->param("closed")) + shown.size(), 300u);

  page_runs("for (const text of ['one', 'two', 'three']) {"
            "  new Notification('Typing', { tag: 'typing', body: text }).onclick ="
            "      () => navigator.sendBeacon('/clicked?body=' + text);"
            "}"
            "new Notification('Other', { tag: 'other', body: 'separate' });");
  // The first goes up; each later one replaces it, unless a newer one came before it went
  // ("two" may never show).
  const auto typing_notes = [&] {
    std::vector<Notified> typing;
    for (const Notified& n : desktop.notified()) {
      if (n.summary == "Typing") typing.push_back(n);
    }
    return typing;
  };
  ASSERT_TRUE(desktop.wait(kTimeout, [&] {
    const auto typing = typing_notes();
    return !typing.empty() && typing.back().body == "three";
  }));
  const auto typing_shown = typing_notes();
  const std::uint32_t typing = typing_shown.front().id;
  EXPECT_EQ(typing_shown.front().body, "one");
  EXPECT_EQ(typing_shown.front().replaces_id, 0u);
  for (std::size_t i = 1; i < typing_shown.size(); ++i) {
    SCOPED_TRACE(typing_shown[i].body);
    EXPECT_EQ(typing_shown[i].replaces_id, typing);
  }
  EXPECT_LE(typing_shown.size(), 3u);
  // Another tag is another notification.
  const auto other = desktop.wait_for("Other", kTimeout);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->replaces_id, 0u);
  EXPECT_NE(other->id, typing);
  // Nothing of the page's was closed on the desktop.
  EXPECT_EQ(desktop.closed(), std::vector<std::uint32_t>{});

  desktop.invoke(typing, "default");
  const auto clicked = server.wait_for_path("/clicked", kTimeout);
  ASSERT_TRUE(clicked);
  EXPECT_EQ(clicked->param("body"), "three");
  expect_no_script_threw();
}

// A dock that starts after the page set the unread count (at login the program often starts
// first) still shows it: the count goes out again once the dock is on the bus, and the dock
// can ask for it too.
TEST_F(Notifications, LauncherCountReachesADockThatStartsLater) {
  auto& app = start();
  page_runs("velmoraHost.invoke('set_badge', { count: 7, image: '' }).then(() => navigator.sendBeacon('/badge-set'))");
  ASSERT_TRUE(server.wait_for_path("/badge-set", kTimeout)) << app.stderr_text();

  DockDouble dock(session.bus_address());
  const auto update = dock.first_update(kTimeout);
  ASSERT_TRUE(update) << "the dock never heard the count";
  EXPECT_EQ(update->app_uri, "application://com.velmora.desktop.desktop");
  EXPECT_EQ(update->count, 7);
  EXPECT_TRUE(update->visible);
  const auto answer = dock.query(*update);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->app_uri, "application://com.velmora.desktop.desktop");
  EXPECT_EQ(answer->count, 7);
  EXPECT_TRUE(answer->visible);
  expect_no_script_threw();
}

// The application's own documents are told that notifications are granted, by every means
// of asking; another site's frame inside the application is not, by any.
TEST_F(Notifications, PermissionIsGrantedToTheApplicationAloneHoweverItIsAsked) {
  NotificationDouble desktop(session.bus_address());
  server.page("/probe", std::string("<!doctype html><script>") + kPermissionProbe + "</script>");
  auto& app = start();
  page_runs(kPermissionProbe);
  page_runs("for (const origin of ['" + kApp + "', '" + kOtherSite + "']) {"
            "  const frame = document.createElement('iframe');"
            "  frame.src = origin + '/probe?who=' + (origin === location.origin ? 'own-frame' : 'other-site');"
            "  document.body.append(frame);"
            "}");
  EXPECT_EQ(answers("main"), "granted,granted,granted,granted") << app.stderr_text();
  EXPECT_EQ(answers("own-frame"), "granted,granted,granted,granted");
  EXPECT_EQ(answers("other-site"), "default,denied,denied,prompt");
  expect_no_script_threw();
}

}  // namespace
}  // namespace velmora::test
