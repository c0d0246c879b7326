// The offline page in WebKitGTK: its countdown, its return to the application and its look.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include "pages/page_harness.hpp"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Every distinct text the status line shows, and every announcement of its live region, in
// order.
// Also when the page started and when it began to leave.
constexpr const char* kStatusRecorder = R"JS(
window.__startedAt = Date.now();
window.addEventListener('beforeunload', () => { window.__leftAt = Date.now(); });
window.__statuses = [];
window.__announced = [];
new MutationObserver(() => {
  const status = document.getElementById('status');
  if (status && window.__statuses.at(-1) !== status.textContent)
    window.__statuses.push(status.textContent);
  const live = document.getElementById('announce');
  if (live && live.textContent && window.__announced.at(-1) !== live.textContent)
    window.__announced.push(live.textContent);
}).observe(document, { subtree: true, childList: true, characterData: true });
)JS";

// application/x-www-form-urlencoded, as the shell encodes the application address.
std::string form_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The five countdown texts as a JSON array; `then`, when given, is one more text after them.
std::string full_countdown(const std::string& then = "") {
  std::string texts = "[";
  for (int s = 5; s >= 1; --s) {
    texts += "\"Check your connection or the company network. Trying again in " + std::to_string(s) +
             (s == 1 ? " second.\"" : " seconds.\"");
    if (s > 1) texts += ",";
  }
  if (!then.empty()) texts += ",\"" + then + "\"";
  return texts + "]";
}

// What the status says while the application is asked again: no longer a countdown.
constexpr const char* kTryingNow = "Check your connection or the company network. Trying again now.";

class OfflinePage : public testing::Test {
 protected:
  void TearDown() override { set_system_dark(false); }

  std::unique_ptr<PageView> open(const std::string& query, int width = 800, int height = 600) {
    auto view = std::make_unique<PageView>(width, height, std::vector<std::string>{kFakeHost, kStatusRecorder});
    EXPECT_TRUE(view->load(m_server.origin() + "/offline.html" + query));
    return view;
  }

  PageServer m_server;
};

TEST_F(OfflinePage, CountsDownThenReturnsToTheApplicationOnce) {
  // A slow application: the navigation is still loading for several ticks after the retry.
  m_server.set_app_delay(2500ms);
  const std::string target = m_server.origin() + "/app/room?a=1&b=x y&c=50%25";
  auto view = open("?url=" + form_encode(target));

  ASSERT_TRUE(run_until([&] { return !m_server.app_requests().empty(); }, 30s));
  const auto first = m_server.app_requests().front();
  // Timed on the page's own clock, while the slow answer keeps the page alive. Timers never
  // fire early, but may fire late on a busy machine.
  const std::string waited = view->eval("(window.__leftAt - window.__startedAt) / 1000");
  EXPECT_GE(std::stod(waited), 4.9);
  EXPECT_LT(std::stod(waited), 12.0);
  EXPECT_EQ(view->eval("window.__statuses"), full_countdown(kTryingNow));
  // A screen reader hears each change of state once, politely, not every second's count.
  EXPECT_EQ(view->eval("window.__announced"),
            R"(["Can't reach Velmora. Check your connection or the company network.","Trying again now."])");
  EXPECT_EQ(view->eval("(({role, ariaLive}) => [role, ariaLive])(document.getElementById('announce'))"),
            R"(["status","polite"])");
  // The page decoded the parameter back to the exact address it was given.
  EXPECT_EQ(first.path, "/app/room");
  EXPECT_EQ(first.params, (std::vector<std::pair<std::string, std::string>>{
                              {"a", "1"}, {"b", "x y"}, {"c", "50%"}}));

  const std::string arrived = m_server.origin() + "/app/room?a=1&b=x%20y&c=50%25";
  ASSERT_TRUE(run_until([&] { return view->uri() == arrived; }, 30s)) << view->uri();
  EXPECT_EQ(m_server.app_requests().size(), 1u) << "a later tick restarted the pending navigation";
}

// "Try again now" is named and one Tab away.
TEST_F(OfflinePage, TryAgainNowIsOneTabAway) {
  auto view = open("?url=" + form_encode(m_server.origin() + "/app/"));
  view->press_keys({"Tab"});
  EXPECT_EQ(view->eval("[document.activeElement.id, document.activeElement.textContent.trim()]"),
            R"(["retry","Try again now"])");
}

TEST_F(OfflinePage, TryAgainNowGoesAtOnce) {
  m_server.set_app_delay(4000ms);  // keeps the page alive to be read after it left
  auto view = open("?url=" + form_encode(m_server.origin() + "/app/"));
  view->run_script("document.getElementById('retry').click();");
  ASSERT_TRUE(run_until([&] { return !m_server.app_requests().empty(); }, 30s));
  // Left while the countdown was still running, saying so; the countdown stopped there, so
  // no tick restarts the navigation under way.
  EXPECT_LT(std::stoi(view->eval("window.__statuses.length")), 5);
  EXPECT_EQ(view->eval("window.__statuses.at(-1)"), std::string("\"") + kTryingNow + "\"");
  run_for(1500ms);
  EXPECT_EQ(view->eval("window.__statuses.at(-1)"), std::string("\"") + kTryingNow + "\"");
  EXPECT_LT(std::stod(view->eval("(window.__leftAt - window.__startedAt) / 1000")), 4.0);
}

TEST_F(OfflinePage, WithoutAWebAddressItCountsDownAndStays) {
  struct Row {
    const char* name;
    const char* query;
  };
  const Row rows[] = {
      {"no parameter", ""},
      {"empty parameter", "?url="},
      // Would run inside the local page if it were followed.
      {"script address", "?url=javascript%3Awindow.__ran%3D1"},
      {"data address", "?url=data%3Atext%2Fhtml%2Cx"},
  };
  std::vector<std::unique_ptr<PageView>> views;
  for (const auto& row : rows) {
    views.push_back(open(row.query, 480, 480));
    views.back()->run_script("document.getElementById('retry').click();");
  }
  for (auto& view : views)
    EXPECT_TRUE(view->wait_for("window.__statuses.length === 5", 30s));
  run_for(2500ms);  // past the tick that would have retried
  for (std::size_t i = 0; i < views.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(views[i]->uri(), m_server.origin() + "/offline.html" + rows[i].query);
    EXPECT_EQ(views[i]->eval("window.__statuses"), full_countdown());
    EXPECT_EQ(views[i]->eval("typeof window.__ran"), "\"undefined\"");
    EXPECT_EQ(views[i]->eval("window.__errors"), "[]");
  }
  EXPECT_TRUE(m_server.app_requests().empty());
}

TEST_F(OfflinePage, StoppedApplicationWaitsForTheUserToReload) {
  auto view = open("?reason=stopped&url=" + form_encode(m_server.origin() + "/app/"));
  EXPECT_EQ(view->eval("[document.querySelector('h1').textContent, document.getElementById('status').textContent,"
                       " document.getElementById('retry').textContent.trim()]"),
            R"(["Velmora stopped","Something went wrong and the application stopped. Reload it when you are ready.","Reload"])");
  run_for(7000ms);  // past the moment an offline page retries by itself
  EXPECT_TRUE(m_server.app_requests().empty()) << "the page reloaded the application by itself";
  EXPECT_EQ(view->eval("window.__errors"), "[]");
  view->run_script("document.getElementById('retry').click();");
  EXPECT_TRUE(run_until([&] { return !m_server.app_requests().empty(); }, 30s));
}

TEST_F(OfflinePage, LooksRightInBothSystemSchemes) {
  struct Scheme {
    bool dark;
    int background[3];  // --public-bg
    int accent[3];
  };
  for (const Scheme& scheme : {Scheme{false, {0xec, 0xee, 0xf1}, {0x34, 0xc7, 0x59}},
                               Scheme{true, {0x14, 0x14, 0x17}, {0x30, 0xd1, 0x58}}}) {
    SCOPED_TRACE(scheme.dark ? "dark" : "light");
    set_system_dark(scheme.dark);
    auto view = open("");
    const Rgba shot = view->snapshot(std::string(VELMORA_BINARY_DIR) + "/tests/pages/offline-" +
                                     (scheme.dark ? "dark" : "light") + ".png");
    ASSERT_EQ(shot.width, 800);
    // The grain and the glow only shade the background colour: the mean of a corner patch
    // stays close to it.
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int y = 540; y < 580; ++y)
        for (int x = 20; x < 60; ++x) sum += shot.at(x, y)[c];
      EXPECT_NEAR(sum / 1600, scheme.background[c], 12) << "channel " << c;
    }
    const std::string box = view->eval(
        "(() => { const r = document.getElementById('retry').getBoundingClientRect();"
        " return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)]; })()");
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(box.c_str(), "[%d,%d,%d,%d]", &left, &top, &width, &height), 4) << box;
    EXPECT_EQ(width, 360);
    EXPECT_EQ(height, 48);
    const std::uint8_t* button = shot.at(left + 24, top + height / 2);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(button[c], scheme.accent[c], 3) << "channel " << c;
  }
}

TEST_F(OfflinePage, NarrowViewsGetLargerTextAndButton) {
  auto view = open("", 480, 600);
  EXPECT_EQ(view->eval("(() => { const b = document.getElementById('retry');"
                       " return [b.getBoundingClientRect().height, getComputedStyle(b).fontSize,"
                       " getComputedStyle(document.body).fontSize, b.querySelector('svg').getBoundingClientRect().width]; })()"),
            R"([56,"16px","16px",24])");
}

}  // namespace
}  // namespace velmora::test
