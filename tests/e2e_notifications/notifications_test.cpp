// What pages can put on the desktop, on the real program. A notification service of the
// test's own stands in for the desktop's on the session's private bus; the application
// page runs the scripts the test serves it, one after another.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/http_server.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"
#include "notification_double.hpp"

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

class Notifications : public ::testing::Test {
 protected:
  Notifications() : m_port_lock(VELMORA_E2E_PORT), server(VELMORA_E2E_PORT) { server.page("/", kAppPage); }

  Process& start() {
    Process& app = session.launch(VELMORA_E2E_PROGRAM);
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
