// The page bridge end to end in WebKitGTK: pages served from loopback servers call
// `window.velmoraHost.invoke`, the real extension forwards the calls, and the UI side
// reports them with the caller's true identity and answers them.

#include <gtest/gtest.h>

#include <httplib.h>

#include <map>
#include <thread>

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
void echo(const ObservedCall& call, gtk::Reply reply) { reply.resolve(call.args); }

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
  BridgeView view(app_settings(), [&](const ObservedCall& call, gtk::Reply reply) {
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
  BridgeView view(app_settings(), [](const ObservedCall& call, gtk::Reply reply) {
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
  std::vector<gtk::Reply> held;
  std::vector<std::thread> answerers;
  BridgeView view(app_settings(), [&](const ObservedCall& call, gtk::Reply reply) {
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
