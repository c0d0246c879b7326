// The page bridge end to end in WebKitGTK: pages served from loopback servers call
// `window.velmoraHost.invoke`, the real extension forwards the calls, and the UI side
// reports them with the caller's true identity and answers them.

#include <gtest/gtest.h>

#include <httplib.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/access_policy.hpp"

#include "harness/http_server.hpp"
#include "script_bridge/bridge_view.hpp"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// The other origin: same loopback server address, reached under another host name.
std::string other_origin(const HttpServer& server) { return "http://localhost:" + std::to_string(server.port()); }

// The application is whatever listens on 127.0.0.1, any port.
gtk::ExtensionSettings app_settings(std::string secret = "") {
  return {.app_scheme = "http", .app_host = "127.0.0.1", .client_secret = std::move(secret), .directory = {}};
}

// Resolves every call with its arguments.
void echo(const ObservedCall& call, host::BridgeReply reply) { reply.resolve(call.args); }

TEST(ScriptBridge, ReportsEachFrameWithItsOwnUrlAndFrameKind) {
  HttpServer app, other;
  app.page("/chat", R"(<!doctype html><script>
      velmoraHost.invoke('ping', {from: 'main'});
      velmoraHost.invoke('no_args');
    </script><iframe src=")" + other_origin(other) + R"(/frame"></iframe>)");
  other.page("/frame", R"(<!doctype html><script>
      velmoraHost.invoke('ping', {from: 'frame'})
        .then(r => velmoraHost.invoke('frame_answer', {answer: r}));
      let reached = 'no';
      try { parent.velmoraHost.invoke('ping', {from: 'parent'}); reached = 'yes'; } catch (e) {}
      velmoraHost.invoke('reached_parent', {reached});
    </script>)");
  BridgeView view(app_settings(), echo);
  view.load(app.origin() + "/chat");
  ASSERT_TRUE(view.run_until([&] { return !view.calls_of("frame_answer").empty() && !view.calls_of("reached_parent").empty(); }));

  auto pings = view.calls_of("ping");
  ASSERT_EQ(pings.size(), 2u) << "the frame must not reach the parent's bridge";
  for (const ObservedCall& ping : pings) {
    SCOPED_TRACE(ping.args.dump());
    EXPECT_EQ(ping.caller.window_label, "main");
    EXPECT_EQ(ping.caller.view_label, "main");
    if (ping.args["from"] == "main") {
      EXPECT_EQ(ping.caller.url, app.origin() + "/chat");
      EXPECT_TRUE(ping.caller.is_main_frame);
    } else {
      EXPECT_EQ(ping.args["from"], "frame");
      EXPECT_EQ(ping.caller.url, other_origin(other) + "/frame");
      EXPECT_FALSE(ping.caller.is_main_frame);
    }
  }
  EXPECT_EQ(view.calls_of("no_args").at(0).args, nullptr);
  EXPECT_EQ(view.calls_of("frame_answer").at(0).args["answer"], (json::Value{{"from", "frame"}}));
  EXPECT_EQ(view.calls_of("reached_parent").at(0).args["reached"], "no");
}

// The policy decides on the identity the bridge reports: a cross-origin frame inside the
// application page cannot borrow the page's rights.
TEST(ScriptBridge, PolicyRefusesACrossOriginFrameInsideTheApplicationPage) {
  HttpServer app, other;
  const char* probe = R"(<!doctype html><script>
      velmoraHost.invoke('set_badge', {count: 1, image: ''})
        .then(() => 'allowed', e => e.message)
        .then(outcome => velmoraHost.invoke('report', {where: location.href, outcome}));
    </script>)";
  app.page("/", std::string(probe) + "<iframe src=\"" + other_origin(other) + "/ad\"></iframe>");
  other.page("/ad", probe);
  access::AccessPolicy policy("velmora://app.invalid", access::builtin_permissions());
  ASSERT_TRUE(policy.add_capability(access::app_origin_capability(app.origin())));
  BridgeView view(app_settings(), [&](const ObservedCall& call, host::BridgeReply reply) {
    if (call.command == "report") return reply.resolve(nullptr);
    auto allowed = policy.check(call.caller, call.command);
    if (!allowed) return reply.reject(allowed.error().message);
    reply.resolve(nullptr);
  });
  view.load(app.origin() + "/");
  ASSERT_TRUE(view.run_until([&] { return view.calls_of("report").size() == 2; }));
  std::map<std::string, std::string> outcomes;
  for (const auto& report : view.calls_of("report")) outcomes[report.args["where"]] = report.args["outcome"];
  EXPECT_EQ(outcomes[app.origin() + "/"], "allowed");
  EXPECT_EQ(outcomes[other_origin(other) + "/ad"], "command `set_badge` is not allowed");
}

// A call is judged by the document that made it. Each row loads a page that tries to
// call `set_badge` in some way and reports the outcome ("allowed" or the rejection's
// message) with its own binding; `during` collects the outcomes of calls made while a
// navigation was committing.
struct IdentityCase {
  std::string name;
  // The pages: `/` on the application server, `/attacker` on the other. "{app}" stands
  // for the application's origin, "{other}" for the other's.
  std::string app_page;
  std::string attacker_page;
  bool start_at_attacker;  // the main frame loads the other origin's `/attacker`
  std::string expected;
  std::string expected_url;  // when allowed: the URL the call was judged by ("{app}" replaced)
};

// Reports through the calling frame's own binding, which the responder always lets through.
constexpr char kReportScript[] = R"JS(
const attempt = (invoke) => invoke('set_badge', {count: 1, image: ''}).then(() => 'allowed', e => e.message);
const report = (after, during = []) => velmoraHost.invoke('report', {after, during: [...new Set(during)]});
addEventListener('unhandledrejection', e => report('page error: ' + e.reason));
// Makes a child frame (about:blank, or srcdoc when given), keeps the child's `invoke`,
// sends the child to `target` and keeps calling while the navigation commits and after.
async function borrow(target, srcdoc) {
  const child = document.createElement('iframe');
  const ready = new Promise(r => child.addEventListener('load', r, {once: true}));
  if (srcdoc !== undefined) child.srcdoc = srcdoc;
  document.body.append(child);
  if (srcdoc !== undefined) await ready;
  const host = child.contentWindow.velmoraHost;
  if (!host) return report('no bridge in the child');
  const kept = host.invoke;
  const during = [attempt(kept)];
  const loaded = new Promise(r => child.addEventListener('load', r, {once: true}));
  const timer = setInterval(() => during.push(attempt(kept)), 1);
  child.contentWindow.location.href = target;
  during.push(attempt(kept));
  await loaded;
  clearInterval(timer);
  report(await attempt(kept), await Promise.all(during));
}
)JS";

std::string with_report_script(const std::string& body) {
  return std::string("<!doctype html><body><script>") + kReportScript + "</script>" + body + "</body>";
}

std::string substitute(std::string text, const HttpServer& app, const HttpServer& other) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{app}", app.origin()}, {"{other}", other_origin(other)}}) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

constexpr char kNotAllowed[] = "command `set_badge` is not allowed";
constexpr char kReplaced[] = "the calling document has been replaced";

const IdentityCase kIdentityCases[] = {
    {.name = "OtherOriginPageWithABlankChildSentToTheApplication",
     .app_page = "landing",
     .attacker_page = "<script>borrow('{app}/')</script>",
     .start_at_attacker = true,
     .expected = kReplaced,
     .expected_url = ""},
    {.name = "ThirdPartyFrameInTheApplicationWithABlankChildSentToTheApplication",
     .app_page = "<iframe src='{other}/attacker'></iframe>",
     .attacker_page = "<script>borrow('{app}/landing')</script>",
     .start_at_attacker = false,
     .expected = kReplaced,
     .expected_url = ""},
    {.name = "ThirdPartyFrameWithASrcdocChildSentToTheApplication",
     .app_page = "<iframe src='{other}/attacker'></iframe>",
     .attacker_page = "<script>borrow('{app}/landing', '<p>child')</script>",
     .start_at_attacker = false,
     .expected = kReplaced,
     .expected_url = ""},
    // Served by the application, but sandboxed into an opaque origin.
    {.name = "SandboxedFrameOnTheApplicationsAddress",
     .app_page = "<iframe sandbox='allow-scripts' src='{app}/inner'></iframe>",
     .attacker_page = "",
     .start_at_attacker = false,
     .expected = kNotAllowed,
     .expected_url = ""},
    // Same origin as the application by inheritance, not by its own address.
    {.name = "SrcdocFrameOfTheApplication",
     .app_page = "<iframe srcdoc='<script>velmoraHost.invoke(\"set_badge\", {count: 1, image: \"\"})"
                 ".then(() => \"allowed\", e => e.message)"
                 ".then(o => velmoraHost.invoke(\"report\", {after: o, during: []}))</script>'></iframe>",
     .attacker_page = "",
     .start_at_attacker = false,
     .expected = kNotAllowed,
     .expected_url = ""},
    // Starts as about:blank with the application's origin; the same window object may
    // carry on into the loaded document.
    {.name = "ApplicationsOwnFrame",
     .app_page = "<iframe src='{app}/inner'></iframe>",
     .attacker_page = "",
     .start_at_attacker = false,
     .expected = "allowed",
     .expected_url = "{app}/inner"},
    {.name = "ApplicationAfterPushState",
     .app_page = "<script>history.pushState(null, '', '/moved?to=here');"
                 "attempt(velmoraHost.invoke).then(o => report(o));</script>",
     .attacker_page = "",
     .start_at_attacker = false,
     .expected = "allowed",
     .expected_url = "{app}/moved?to=here"},
    {.name = "ApplicationAfterAHashChange",
     .app_page = "<script>addEventListener('hashchange', () => attempt(velmoraHost.invoke).then(o => report(o)));"
                 "location.hash = 'room';</script>",
     .attacker_page = "",
     .start_at_attacker = false,
     .expected = "allowed",
     .expected_url = "{app}/#room"},
    {.name = "ApplicationAfterAReload",
     .app_page = "<script>if (!sessionStorage.getItem('reloaded')) { sessionStorage.setItem('reloaded', '1'); "
                 "location.reload(); } else { attempt(velmoraHost.invoke).then(o => report(o)); }</script>",
     .attacker_page = "",
     .start_at_attacker = false,
     .expected = "allowed",
     .expected_url = "{app}/"},
};

void PrintTo(const IdentityCase& row, std::ostream* out) { *out << row.name; }

class CallerIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(CallerIdentity, IsTheDocumentThatMadeTheCall) {
  const IdentityCase& row = GetParam();
  HttpServer app, other;
  app.page("/", with_report_script(substitute(row.app_page, app, other)));
  app.page("/landing", "<!doctype html>landing");
  app.page("/inner", with_report_script("<script>attempt(velmoraHost.invoke).then(o => report(o));</script>"));
  other.page("/attacker", with_report_script(substitute(row.attacker_page, app, other)));
  access::AccessPolicy policy("velmora://app.invalid", access::builtin_permissions());
  ASSERT_TRUE(policy.add_capability(access::app_origin_capability(app.origin())));
  std::vector<std::string> judged;  // what the policy decided for each set_badge that reached it
  BridgeView view(app_settings(), [&](const ObservedCall& call, host::BridgeReply reply) {
    if (call.command == "report") return reply.resolve(nullptr);
    auto allowed = policy.check(call.caller, call.command);
    judged.push_back((allowed ? "allowed " : "refused ") + call.caller.url);
    if (!allowed) return reply.reject(allowed.error().message);
    reply.resolve(nullptr);
  });
  view.load(row.start_at_attacker ? other_origin(other) + "/attacker" : app.origin() + "/");
  ASSERT_TRUE(view.run_until([&] { return !view.calls_of("report").empty(); }));

  const json::Value outcome = view.calls_of("report").at(0).args;
  EXPECT_EQ(outcome["after"], row.expected);
  for (const auto& during : outcome["during"]) EXPECT_NE(during, "allowed") << "while the navigation committed";
  if (row.expected == "allowed") {
    EXPECT_EQ(judged, std::vector<std::string>{"allowed " + substitute(row.expected_url, app, other)});
  } else {
    // Whatever reached the policy was refused there; a replaced document's calls never do.
    for (const std::string& decision : judged) EXPECT_TRUE(decision.starts_with("refused ")) << decision;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CallerIdentity, ::testing::ValuesIn(kIdentityCases),
                         [](const auto& info) { return info.param.name; });

TEST(ScriptBridge, ARejectionRejectsThePagesPromise) {
  HttpServer app;
  app.page("/", R"(<!doctype html><script>
      velmoraHost.invoke('refused', {})
        .then(() => velmoraHost.invoke('report', {outcome: 'resolved'}),
              e => velmoraHost.invoke('report', {outcome: 'rejected', isError: e instanceof Error, message: e.message}));
      const cyclic = {}; cyclic.self = cyclic;
      velmoraHost.invoke('cyclic', cyclic)
        .then(() => velmoraHost.invoke('report_cyclic', {outcome: 'resolved'}),
              () => velmoraHost.invoke('report_cyclic', {outcome: 'rejected'}));
    </script>)");
  BridgeView view(app_settings(), [](const ObservedCall& call, host::BridgeReply reply) {
    if (call.command == "refused") {
      reply.reject("command `refused` is not allowed");
    } else {
      reply.resolve(nullptr);
    }
  });
  view.load(app.origin() + "/");
  ASSERT_TRUE(view.run_until([&] { return !view.calls_of("report").empty() && !view.calls_of("report_cyclic").empty(); }));
  EXPECT_EQ(view.calls_of("report").at(0).args,
            (json::Value{{"outcome", "rejected"}, {"isError", true}, {"message", "command `refused` is not allowed"}}));
  // Arguments that cannot become JSON reject in the page and never reach the host.
  EXPECT_EQ(view.calls_of("report_cyclic").at(0).args["outcome"], "rejected");
  EXPECT_TRUE(view.calls_of("cyclic").empty());
}

TEST(ScriptBridge, AnswersReachThePageInCallOrder) {
  HttpServer app;
  app.page("/", R"(<!doctype html><script>
      const order = [];
      const calls = [1, 2, 3, 4, 5].map(i => velmoraHost.invoke('slow', {i}).then(() => order.push(i)));
      Promise.all(calls).then(() => velmoraHost.invoke('report', {order}));
    </script>)");
  std::vector<host::BridgeReply> held;
  std::vector<std::thread> answerers;
  BridgeView view(app_settings(), [&](const ObservedCall& call, host::BridgeReply reply) {
    if (call.command != "slow") {
      reply.resolve(nullptr);
      return;
    }
    held.push_back(std::move(reply));
    if (held.size() < 5) return;
    // Answer last-first; the third answer comes from another thread.
    for (std::size_t i = held.size(); i-- > 0;) {
      if (i == 2) {
        answerers.emplace_back([reply = std::move(held[i])]() mutable { reply.resolve(nullptr); });
      } else {
        held[i].resolve(nullptr);
      }
    }
  });
  view.load(app.origin() + "/");
  ASSERT_TRUE(view.run_until([&] { return !view.calls_of("report").empty(); }));
  for (auto& thread : answerers) thread.join();
  EXPECT_EQ(view.calls_of("report").at(0).args["order"], (json::Value{1, 2, 3, 4, 5}));
}

// Between iterations of the main loop nothing owns the main context, so any thread could
// take it; an answer given on another thread then must still wait for the main thread.
TEST(ScriptBridge, AnAnswerFromAnotherThreadIsAppliedOnTheMainThread) {
  HttpServer app;
  app.page("/", R"(<!doctype html><script>
      velmoraHost.invoke('held').then(r => velmoraHost.invoke('report', {answer: r}));
    </script>)");
  std::optional<host::BridgeReply> held;
  BridgeView view(app_settings(), [&](const ObservedCall& call, host::BridgeReply reply) {
    if (call.command == "held") {
      held.emplace(std::move(reply));
    } else {
      reply.resolve(nullptr);
    }
  });
  view.load(app.origin() + "/");
  ASSERT_TRUE(view.run_until([&] { return held.has_value(); }));
  ASSERT_EQ(view.bridge().unanswered(), 1u);

  std::thread([&] { held->resolve(42); }).join();
  EXPECT_EQ(view.bridge().unanswered(), 1u) << "the answer was applied on the answering thread";
  ASSERT_TRUE(view.run_until([&] { return !view.calls_of("report").empty(); }));
  EXPECT_EQ(view.calls_of("report").at(0).args["answer"], 42);
  EXPECT_EQ(view.bridge().unanswered(), 0u);
}

TEST(ScriptBridge, ClientHeaderGoesOnlyToTheApplicationHost) {
  const std::string secret(64, 'a');
  HttpServer app, other;
  // Redirects from the application host to the other origin.
  httplib::Server redirector;
  redirector.Get("/away.png", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(other_origin(other) + "/landing.png");
  });
  const int redirector_port = redirector.bind_to_any_port("127.0.0.1");
  ASSERT_GT(redirector_port, 0);
  std::thread redirector_thread([&] { redirector.listen_after_bind(); });

  app.page("/", R"(<!doctype html><script>fetch('/data');</script>
      <img src=")" + other_origin(other) + R"(/pixel.png">
      <img src="http://127.0.0.1:)" + std::to_string(other.port()) + R"(/same-host.png">
      <img src="http://127.0.0.1:)" + std::to_string(redirector_port) + R"(/away.png">)");
  BridgeView view(app_settings(secret), echo);
  view.load(app.origin() + "/");
  auto seen = [](const HttpServer& server, const std::string& path) {
    for (const auto& request : server.requests()) {
      if (request.path == path) return true;
    }
    return false;
  };
  bool all_seen = view.run_until([&] {
    return seen(app, "/data") && seen(other, "/pixel.png") && seen(other, "/same-host.png") &&
           seen(other, "/landing.png");
  });
  redirector.stop();
  redirector_thread.join();
  ASSERT_TRUE(all_seen);

  for (const auto& request : app.requests()) {
    EXPECT_EQ(request.header("X-Velmora-Client"), secret) << request.path;
  }
  for (const auto& request : other.requests()) {
    // Ports are not compared: the application host on another port is the application.
    std::string expected = request.path == "/same-host.png" ? secret : "";
    EXPECT_EQ(request.header("X-Velmora-Client"), expected) << request.path;
  }
}

// WebSocket handshakes never pass through the engine's request signal (the network
// process opens them), so the header cannot reach them, not even the application's own:
// the application authenticates its sockets with its session. Should the engine ever hand
// them over, the first expectation fails, and the README's note on WebSockets goes.
TEST(ScriptBridge, WebSocketHandshakesAreBeyondTheClientHeader) {
  const std::string secret(64, 'b');
  HttpServer app, other;
  app.page("/", "<!doctype html><script>new WebSocket('ws://127.0.0.1:" + std::to_string(app.port()) +
                    "/socket'); new WebSocket('" + other_origin(other).replace(0, 4, "ws") + "/socket');</script>");
  BridgeView view(app_settings(secret), echo);
  view.load(app.origin() + "/");
  std::optional<RecordedRequest> own, foreign;
  ASSERT_TRUE(view.run_until([&] {
    for (const auto& request : app.requests()) {
      if (request.path == "/socket") own = request;
    }
    for (const auto& request : other.requests()) {
      if (request.path == "/socket") foreign = request;
    }
    return own && foreign;
  }));
  EXPECT_EQ(own->header("Upgrade"), "websocket");
  EXPECT_EQ(own->header("X-Velmora-Client"), "");
  EXPECT_EQ(foreign->header("X-Velmora-Client"), "");
}

TEST(ScriptBridge, NoClientHeaderWithoutASecret) {
  HttpServer app;
  app.page("/", "<!doctype html><script>fetch('/data')</script>");
  BridgeView view(app_settings(""), echo);
  view.load(app.origin() + "/");
  ASSERT_TRUE(view.run_until([&] { return app.requests().size() >= 2; }));
  for (const auto& request : app.requests()) EXPECT_EQ(request.header("X-Velmora-Client"), "") << request.path;
}

}  // namespace
}  // namespace velmora::test
