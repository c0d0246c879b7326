// The bridge script in the engine it runs in, against a recording stand-in for the host.
#include <gtest/gtest.h>

#include "pages/page_harness.hpp"

namespace velmora::test {
namespace {

class BridgeScript : public testing::Test {
 protected:
  // Opens the application page at `origin_in_url` with the bridge prepared for the server's
  // own origin; `extra` scripts run between the stand-in host and the bridge.
  void open(const std::vector<std::string>& extra = {}, const std::string& origin_in_url = "") {
    // Order matters: the fake host comes first so the bridge finds window.velmoraHost when it
    // runs, and `extra` scripts sit between so they can change or delete the host before the
    // bridge sees it, as the no-host test does.
    std::vector<std::string> scripts{kFakeHost};
    scripts.insert(scripts.end(), extra.begin(), extra.end());
    // The bridge is always prepared for the server's own origin, even when the page loads under
    // another one; that mismatch is what leaves a page on another origin without the API.
    scripts.push_back(bridge_script_for(m_server.origin()));
    m_view = std::make_unique<PageView>(320, 240, scripts);
    // An empty `origin_in_url` means the server's own origin.
    const std::string origin = origin_in_url.empty() ? m_server.origin() : origin_in_url;
    // A failed load ends only this helper, not the calling test; the test goes on with m_view
    // already set.
    ASSERT_TRUE(m_view->load(origin + "/app/"));
  }
  std::string eval(const std::string& expression) { return m_view->eval(expression); }
  std::string last_call() { return eval("window.__calls[window.__calls.length - 1]"); }
  // Waits for a promise-valued expression and returns JSON of what it settled to.
  std::string settle(const std::string& expression) {
    // Promise.resolve lets a plain value settle too; the outcome is stored as { value } or {
    // rejected }, so a promise resolved to undefined serialises as {}, which the host-failure test
    // relies on.
    m_view->run_script("window.__settled = undefined; Promise.resolve(" + expression +
                       ").then((v) => { window.__settled = { value: v }; },"
                       " (e) => { window.__settled = { rejected: String(e) }; });");
    // If window.__settled never turns truthy, this text makes the caller's comparison fail with a
    // readable value.
    if (!m_view->wait_for("window.__settled")) return "<never settled>";
    return eval("window.__settled");
  }

  PageServer m_server;
  std::unique_ptr<PageView> m_view;
};

TEST_F(BridgeScript, AnotherOriginGetsNoApiAndAnUntouchedFocus) {
  // Same server, other origin: localhost is not 127.0.0.1 as an origin.
  open({}, "http://localhost:" + std::to_string(m_server.port()));
  ASSERT_EQ(eval("window.location.origin"), "\"http://localhost:" + std::to_string(m_server.port()) + "\"");
  EXPECT_EQ(eval("typeof window.velmoraDesktop"), "\"undefined\"");
  EXPECT_EQ(eval("typeof window.velmoraShowWindow"), "\"undefined\"");
  // On the other origin, adding 'dark' reports no theme and focus runs only the page's own focus:
  // the log holds "focus" alone and no call is recorded.
  m_view->run_script("document.documentElement.classList.add('dark'); window.focus();");
  EXPECT_EQ(eval("window.__log"), R"(["focus"])");
  EXPECT_EQ(eval("window.__calls"), "[]");
}

TEST_F(BridgeScript, ASecondInjectionChangesNothing) {
  open();
  // Injection reports the starting theme once; a page without the dark class reports "system".
  ASSERT_EQ(eval("window.__calls"), R"([["set_theme",{"theme":"system"}]])");
  m_view->run_script("window.__first = window.velmoraDesktop; window.__focus = window.focus;");
  // Running the same script again must keep the first API object and the first focus wrapper.
  m_view->run_script(bridge_script_for(m_server.origin()));
  EXPECT_EQ(eval("window.velmoraDesktop === window.__first && window.focus === window.__focus"), "true");
  // One observer and one focus wrapper: a second copy would report and show twice.
  m_view->run_script("window.__log = []; document.documentElement.classList.add('dark');");
  m_view->run_script("window.focus();");
  // Exactly one set_theme and one show_window, and show_window before focus.
  EXPECT_EQ(eval("window.__log"), R"(["set_theme","show_window","focus"])");
}

TEST_F(BridgeScript, ApiHasExactlyItsMembers) {
  open();
  // Sorting makes the check independent of the order the members are defined in.
  EXPECT_EQ(eval("Object.keys(window.velmoraDesktop).sort()"),
            R"(["getAutostart","setAutostart","setBadge","setInCall"])");
  m_view->run_script("window.__calls = []; window.velmoraShowWindow(); window.velmoraDesktop.getAutostart();");
  // Neither sends an argument object.
  EXPECT_EQ(eval("window.__calls"), R"([["show_window"],["get_autostart"]])");
}

TEST_F(BridgeScript, SetBadgeNormalisesTheCount) {
  open();
  struct Row {
    const char* argument;
    int count;
  };
  // Anything that is not a finite number of at least 1 sends 0, including the string '5', NaN,
  // Infinity and no argument; 3.9 drops its fraction to 3; the count itself has no cap, so 5000
  // goes out as 5000.
  const Row rows[] = {
      {"0", 0},   {"-3", 0},  {"NaN", 0},    {"'5'", 0},     {"", 0},   {"Infinity", 0},
      {"3.9", 3}, {"99", 99}, {"100", 100}, {"5000", 5000}, {"1", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("setBadge(") + row.argument + ")");
    // setBadge returns nothing, so eval yields the text "undefined".
    EXPECT_EQ(eval(std::string("window.velmoraDesktop.setBadge(") + row.argument + ")"), "undefined");
    EXPECT_EQ(eval("window.__calls.at(-1)[0]"), R"("set_badge")");
    EXPECT_EQ(eval("window.__calls.at(-1)[1].count"), std::to_string(row.count));
    const std::string image = eval("window.__calls.at(-1)[1].image");
    // A count of 0 sends an empty image; any other count sends a PNG data URL.
    if (row.count == 0)
      EXPECT_EQ(image, R"("")");
    else
      EXPECT_EQ(image.rfind("\"data:image/png;base64,", 0), 0u) << image.substr(0, 40);
  }
}

TEST_F(BridgeScript, BadgeLabelIsTheCountUpTo99ThenCapped) {
  open();
  auto image_for = [&](const std::string& argument) {
    m_view->run_script("window.velmoraDesktop.setBadge(" + argument + ");");
    return eval("window.__calls.at(-1)[1].image");
  };
  // 3.9 draws the same image as 3 and 5000 the same as 100, while 4 and 99 differ, so the label
  // shows each count up to 99 and one shared label above that.
  const std::string three = image_for("3");
  EXPECT_EQ(image_for("3.9"), three);
  EXPECT_NE(image_for("4"), three);
  const std::string capped = image_for("100");
  EXPECT_EQ(image_for("5000"), capped);
  EXPECT_NE(image_for("99"), capped);
}

// A devicePixelRatio and the badge side expected with it: 16 pixels times the ratio, so 1.25 gives
// 20 and 3 gives 48.
struct RatioRow {
  const char* name;
  const char* ratio;  // a script expression; undefined and 0 count as 1
  int side;
};

class BadgeImage : public BridgeScript, public testing::WithParamInterface<RatioRow> {};

TEST_P(BadgeImage, IsSquareHardEdgedAndTwoColoured) {
  open();
  // The ratio is replaced by a getter after the bridge has loaded, and the sides still follow it,
  // so the bridge reads the ratio each time it draws a badge.
  m_view->run_script(std::string("Object.defineProperty(window, 'devicePixelRatio', "
                                 "{ configurable: true, get: () => ") + GetParam().ratio + " });");
  for (const char* count : {"7", "42", "100"}) {
    SCOPED_TRACE(std::string("count ") + count);
    m_view->run_script(std::string("window.velmoraDesktop.setBadge(") + count + ");");
    std::string url = eval("window.__calls.at(-1)[1].image");
    // The eval result is a JSON string; dropping its two quotes leaves the data URL, and the size
    // check keeps substr from underflowing.
    ASSERT_GE(url.size(), 2u);
    const auto image = decode_png_data_url(url.substr(1, url.size() - 2));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, GetParam().side);
    EXPECT_EQ(image->height, GetParam().side);
    int white = 0, red = 0, off_colour = 0, partial = 0;
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) {
        const std::uint8_t* p = image->at(x, y);
        // Fully transparent pixels are background and skipped; any partly transparent pixel counts
        // as an edge that is not hard and fails the test.
        if (p[3] == 0) continue;
        if (p[3] != 255) {
          ++partial;
        } else if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
          ++white;
        } else if (p[0] == 255 && p[1] == 59 && p[2] == 48) {
          ++red;
        } else {
          ++off_colour;
        }
      }
    EXPECT_EQ(partial, 0);
    EXPECT_EQ(off_colour, 0);
    // The disc must cover more pixels than the label, and the label must be drawn at all.
    EXPECT_GT(red, white) << "the disc";
    EXPECT_GT(white, 0) << "the label";
    // The disc touches the middle of each edge and leaves the corners clear.
    EXPECT_EQ(image->at(0, 0)[3], 0);
    // An opaque top-centre pixel next to a clear corner shows the disc spans the full width of the
    // square.
    EXPECT_EQ(image->at(image->width / 2, 0)[3], 255);
  }
}

// The name callback gives each instance its row's name, so a failure names the ratio.
INSTANTIATE_TEST_SUITE_P(Ratios, BadgeImage,
                         testing::Values(RatioRow{"r1", "1", 16}, RatioRow{"r1_25", "1.25", 20},
                                         RatioRow{"r1_5", "1.5", 24}, RatioRow{"r2", "2", 32},
                                         RatioRow{"r3", "3", 48}, RatioRow{"undefined", "undefined", 16},
                                         RatioRow{"zero", "0", 16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BridgeScript, CallAndAutostartSendTrueOnlyForTheBooleanTrue) {
  open();
  // Only the boolean true sends true; truthy values such as 1, 'true', 'yes' and {} send false.
  for (const char* value : {"true", "false", "1", "'true'", "'yes'", "undefined", "{}"}) {
    SCOPED_TRACE(value);
    const bool sent = std::string(value) == "true";
    m_view->run_script(std::string("window.__calls = []; window.velmoraDesktop.setInCall(") + value +
                       "); window.velmoraDesktop.setAutostart(" + value + ");");
    EXPECT_EQ(eval("window.__calls"), std::string(R"([["set_in_call",{"isInCall":)") +
                                          (sent ? "true" : "false") + R"(}],["set_autostart",{"enabled":)" +
                                          (sent ? "true" : "false") + "}]]");
  }
}

// A page that has not chosen dark reports no theme of its own ("system": the bar follows
// the desktop, dark or light); dark is reported, and leaving dark is a choice of light.
TEST_F(BridgeScript, ThemeIsReportedOncePerRealChange) {
  open();
  // Of these changes only three are reported: the unrelated class and the data attribute send
  // nothing, adding dark twice sends dark once, removing dark sends light, and 'light-ish' without
  // dark sends nothing more.
  m_view->run_script("document.documentElement.classList.add('unrelated');");
  m_view->run_script("document.documentElement.classList.add('dark');");
  m_view->run_script("document.documentElement.classList.add('dark');");
  m_view->run_script("document.documentElement.setAttribute('data-x', '1');");
  m_view->run_script("document.documentElement.classList.remove('dark');");
  m_view->run_script("document.documentElement.className = 'light-ish';");
  EXPECT_EQ(eval("window.__calls"),
            R"([["set_theme",{"theme":"system"}],["set_theme",{"theme":"dark"}],)"
            R"(["set_theme",{"theme":"light"}]])");
  // A new document starts afresh and reports its theme again.
  ASSERT_TRUE(m_view->load(m_server.origin() + "/app/again"));
  // After the new load window.__calls holds only the new document's first report, so the recorded
  // calls start empty with each document.
  EXPECT_EQ(eval("window.__calls"), R"([["set_theme",{"theme":"system"}]])");
}

TEST_F(BridgeScript, FocusShowsTheWindowBeforeThePageFocusRuns) {
  open();
  // Clearing the log first drops the events from opening the page.
  m_view->run_script("window.__log = []; window.focus();");
  EXPECT_EQ(eval("window.__log"), R"(["show_window","focus"])");
}

TEST_F(BridgeScript, HostFailuresNeverReachThePage) {
  open();
  // window.__reply sets the fake host's answer per command, and the bridge hands these answers to
  // the page unchanged.
  m_view->run_script("window.__reply.get_autostart = true; window.__reply.set_autostart = false;");
  EXPECT_EQ(settle("window.velmoraDesktop.getAutostart()"), R"({"value":true})");
  EXPECT_EQ(settle("window.velmoraDesktop.setAutostart(true)"), R"({"value":false})");
  EXPECT_EQ(settle("window.velmoraDesktop.setInCall(true)"), R"({"value":null})");
  // In both failing modes the bridge's promises still resolve, to undefined, and the calls whose
  // result is not awaited (setBadge, focus) must leave no error in window.__errors.
  for (const char* mode : {"reject", "throw"}) {
    SCOPED_TRACE(mode);
    m_view->run_script(std::string("window.__hostMode = '") + mode + "';");
    EXPECT_EQ(settle("window.velmoraDesktop.getAutostart()"), "{}");  // resolved to undefined
    EXPECT_EQ(settle("window.velmoraShowWindow()"), "{}");
    m_view->run_script("window.velmoraDesktop.setBadge(2); window.focus();");
  }
  run_for(std::chrono::milliseconds(200));  // unhandled rejections are reported late
  EXPECT_EQ(eval("window.__errors"), "[]");
}

TEST_F(BridgeScript, WithoutAHostEveryMemberAnswersUndefined) {
  // With the host deleted before the bridge runs, every member still exists and returns undefined
  // rather than a promise; focus still works without show_window, and a theme change sends
  // nothing.
  open({"delete window.velmoraHost;"});
  EXPECT_EQ(eval("[window.velmoraDesktop.getAutostart(), window.velmoraDesktop.setAutostart(true),"
                 " window.velmoraDesktop.setInCall(true), window.velmoraDesktop.setBadge(3),"
                 " window.velmoraShowWindow()].map((v) => v === undefined)"),
            "[true,true,true,true,true]");
  m_view->run_script("window.__log = []; window.focus(); document.documentElement.classList.add('dark');");
  EXPECT_EQ(eval("window.__log"), R"(["focus"])");
  EXPECT_EQ(eval("window.__errors"), "[]");
}

}  // namespace
}  // namespace velmora::test
