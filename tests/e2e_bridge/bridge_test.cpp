// Page calls end to end on the running program: which page may call which command, and
// the title bar working as a title bar under a window manager.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "harness/http_server.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"

namespace velmora::test {
namespace {

constexpr Rgb kBarLight{0xf0, 0xf1, 0xf3};
constexpr Rgb kBarDark{0x09, 0x09, 0x0b};
constexpr Rgb kPageColour{0x20, 0x80, 0xff};
constexpr int kBarHeight = 32;
constexpr int kButtonWidth = 48;

// Every command a page could try: the six of the shell, the window commands the title
// bar is granted, and two window commands nobody is granted.
constexpr const char* kProbeScript = R"(
const calls = [
  ['show_window'],
  ['set_badge', {count: 3, image: ''}],
  ['set_in_call', {isInCall: true}],
  ['set_in_call', {isInCall: false}],
  ['set_theme', {theme: 'light'}],
  ['set_autostart', {enabled: false}],
  ['get_autostart'],
  ['set_autostart', {enabled: true}],
  ['get_autostart'],
  ['minimize', {label: 'main'}],
  ['toggle_maximize', {label: 'main'}],
  ['internal_toggle_maximize'],
  ['start_dragging'],
  ['close', {label: 'main'}],
  ['maximize', {label: 'main'}],
  ['set_size', {label: 'main', width: 400, height: 400}],
];
// Each call's outcome, as "ok:<JSON result>" or "error:<message>", under its place in the
// list and its command: "07 get_autostart".
async function probe() {
  const outcomes = new URLSearchParams();
  for (const [i, [command, args]] of calls.entries()) {
    let outcome;
    try {
      outcome = 'ok:' + JSON.stringify(await window.velmoraHost.invoke(command, args));
    } catch (e) {
      outcome = 'error:' + (e && e.message);
    }
    outcomes.append(String(i).padStart(2, '0') + ' ' + command, outcome);
  }
  return outcomes;
}
)";

std::string probe_page(const std::string& after_load) {
  return std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>Application</title>") +
         "<style>html, body { margin: 0; height: 100%; background: #2080ff; }</style></head><body><script>" +
         kProbeScript + "addEventListener('load', async () => {" + after_load + "});</script></body></html>";
}

// Icon strokes on the light bar, anti-aliased edges included.
bool dark_ink(Rgb p) { return p.r + p.g + p.b < 3 * 128; }

class PageCalls : public ::testing::Test {
 protected:
  PageCalls() : m_port_lock(VELMORA_E2E_PORT), server(VELMORA_E2E_PORT) {}

  // The same server under another host name: another origin.
  static std::string other_origin() { return "http://localhost:" + std::to_string(VELMORA_E2E_PORT); }

  Process& start(const std::vector<std::string>& env = {}) { return session.launch(VELMORA_E2E_PROGRAM, {}, env); }

  std::optional<WindowInfo> shown_window(Process& app) {
    auto window = session.wait_for_window(app, "Velmora", Mapped::yes, 30s);
    if (!window) ADD_FAILURE() << "no window shown; the program said: " << app.stderr_text();
    return window;
  }

  std::optional<RecordedRequest> wait_for_beacon(const std::string& path, std::chrono::seconds limit = 30s) {
    return server.wait_for([&](const RecordedRequest& r) { return r.method == "POST" && r.path == path; }, limit);
  }

  // Captures the window as it is at each try until `looks_right` holds on the shot and
  // returns that shot; a look never seen fails the test and keeps the last shot as `name`.
  std::optional<Image> wait_for_look(unsigned long window, const std::string& name,
                                     const std::function<bool(const Image&)>& looks_right) {
    Image shot;
    const bool seen = wait_until(20s, [&] {
      const auto now = session.display().info(window);
      if (!now) return false;
      shot = session.display().capture(now->x, now->y, now->width, now->height);
      return looks_right(shot);
    });
    if (seen) return shot;
    ADD_FAILURE() << name << " never seen; see " << session.keep(shot, name).string();
    return std::nullopt;
  }

  PortLock m_port_lock;
  HttpServer server;
  Session session;
};

TEST_F(PageCalls, ApplicationPageReachesTheSixCommandsButNotTheWindow) {
  server.page("/", probe_page("navigator.sendBeacon('/report?' + await probe());"));
  auto& app = start();
  const auto window = shown_window(app);
  ASSERT_TRUE(window);
  const auto report = wait_for_beacon("/report");
  ASSERT_TRUE(report) << app.stderr_text();

  const std::multimap<std::string, std::string> expected = {
      {"00 show_window", "ok:null"},
      {"01 set_badge", "ok:null"},
      {"02 set_in_call", "ok:null"},
      {"03 set_in_call", "ok:null"},
      {"04 set_theme", "ok:null"},
      // The state read back after each change, through the XDG entries of this profile.
      {"05 set_autostart", "ok:false"},
      {"06 get_autostart", "ok:false"},
      {"07 set_autostart", "ok:true"},
      {"08 get_autostart", "ok:true"},
      {"09 minimize", "error:command `minimize` is not allowed"},
      {"10 toggle_maximize", "error:command `toggle_maximize` is not allowed"},
      {"11 internal_toggle_maximize", "error:command `internal_toggle_maximize` is not allowed"},
      {"12 start_dragging", "error:command `start_dragging` is not allowed"},
      {"13 close", "error:command `close` is not allowed"},
      {"14 maximize", "error:command `maximize` is not allowed"},
      {"15 set_size", "error:command `set_size` is not allowed"},
  };
  EXPECT_EQ(report->params, expected);

  const auto now = session.display().info(window->id);
  ASSERT_TRUE(now);
  EXPECT_TRUE(now->viewable);
  EXPECT_FALSE(now->iconic);
  EXPECT_FALSE(now->maximized);
  EXPECT_EQ(now->width, window->width);
  EXPECT_TRUE(app.running());
}

// A frame of another origin inside the application page is refused every command. (A page
// of another origin never becomes the content view's document: the navigation lock hands
// it to the default handler, and the engine-level identity table covers such main frames.)
TEST_F(PageCalls, OtherOriginFramesAreRefusedEveryCommand) {
  server.page("/", "<!doctype html><iframe src=\"" + other_origin() + "/probe\"></iframe>");
  server.page("/probe", probe_page("navigator.sendBeacon('/report-frame?' + await probe());"));
  auto& app = start();
  ASSERT_TRUE(shown_window(app));
  const auto report = wait_for_beacon("/report-frame");
  ASSERT_TRUE(report) << app.stderr_text();
  EXPECT_EQ(report->header("Host"), "localhost:" + std::to_string(VELMORA_E2E_PORT));
  EXPECT_EQ(report->params.size(), 16u);
  for (const auto& [call, outcome] : report->params) {
    EXPECT_EQ(outcome, "error:command `" + call.substr(3) + "` is not allowed");
  }
}

// Hostile calls from the application page itself, the one page that passes the policy.
constexpr const char* kHostileScript = R"(
const big = 'x'.repeat(10 * 1024 * 1024);
let nested = [];
let nested5000;
for (let i = 0; i < 100000; i++) {
  nested = [nested];
  if (i === 5000) nested5000 = nested;
}
const hostile = [
  ['count as text', 'set_badge', {count: '3', image: ''}],
  ['negative count', 'set_badge', {count: -1, image: ''}],
  ['isInCall as text', 'set_in_call', {isInCall: 'true'}],
  ['enabled as number', 'set_autostart', {enabled: 1}],
  ['theme as number', 'set_theme', {theme: 5}],
  ['arguments as an array', 'set_in_call', [true]],
  ['no arguments', 'set_badge', undefined],
  ['10 MB argument', 'set_theme', {theme: big}],
  ['10 MB command name', big, {}],
  ['nested beyond the engine\'s stack', 'set_badge', {count: 1, image: '', extra: nested}],
  ['nested 5000 deep', 'set_in_call', {isInCall: false, extra: nested5000}],
  ['NUL in the command name', 'set_badge\0', {count: 1, image: ''}],
  ['NUL in an argument', 'set_theme', {theme: 'dark\0'}],
  ['unknown command', 'no_such_command', {}],
  ['command in other case', 'SET_BADGE', {count: 1, image: ''}],
  ['empty command', '', {}],
];
const outcome = p => p.then(r => 'ok:' + JSON.stringify(r), e => 'error:' + (e && e.message));
async function hostileCalls() {
  const outcomes = new URLSearchParams();
  for (const [name, command, args] of hostile) outcomes.append(name, await outcome(velmoraHost.invoke(command, args)));
  return outcomes;
}
// Thousands of calls without yielding, then large arguments in waves, then calls cut off by
// a navigation; the page that follows reports whether it is still served.
async function burst() {
  const counts = {};
  const tally = p => outcome(p).then(o => { counts[o] = (counts[o] || 0) + 1; });
  const calls = [];
  for (let i = 0; i < 5000; i++) calls.push(tally(velmoraHost.invoke('set_in_call', {isInCall: false})));
  await Promise.all(calls);
  const large = 'y'.repeat(900 * 1024);
  for (let wave = 0; wave < 20; wave++) {
    const waveCalls = [];
    for (let i = 0; i < 10; i++) waveCalls.push(tally(velmoraHost.invoke('no_such_command', {large})));
    await Promise.all(waveCalls);
  }
  navigator.sendBeacon('/burst?' + new URLSearchParams(counts));
  for (let i = 0; i < 100; i++) velmoraHost.invoke('set_in_call', {isInCall: false});
  location.href = '/after';
}
)";

long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(PageCalls, HostileCallsAreRejectedAndTheApplicationIsStillServed) {
  server.hold("/go-burst");
  server.page("/go-burst", "go");
  server.page("/", std::string("<!doctype html><script>") + kHostileScript +
                       "addEventListener('load', async () => {"
                       "  navigator.sendBeacon('/hostile?' + await hostileCalls());"
                       "  await fetch('/go-burst');"
                       "  burst();"
                       "});</script>");
  server.page("/after", "<!doctype html><script>velmoraHost.invoke('show_window')"
                        ".then(r => navigator.sendBeacon('/after?result=' + r), e => navigator.sendBeacon('/after?error=' + e.message));"
                        "</script>");
  auto& app = start();
  ASSERT_TRUE(shown_window(app));
  const auto hostile = wait_for_beacon("/hostile");
  ASSERT_TRUE(hostile) << app.stderr_text();
  const std::string too_large = "error:the arguments are too large";
  const std::string bad_name = "error:the command name is empty, too long or holds a NUL byte";
  const auto invalid = [](const std::string& command, const std::string& why) {
    return "error:invalid arguments for command `" + command + "`: " + why;
  };
  const std::multimap<std::string, std::string> expected = {
      {"count as text", invalid("set_badge", "invalid type for `count`: expected an integer from 0 to 4294967295, found a string")},
      {"negative count", invalid("set_badge", "invalid value for `count`: expected an integer from 0 to 4294967295, found -1")},
      {"isInCall as text", invalid("set_in_call", "invalid type for `isInCall`: expected a boolean, found a string")},
      {"enabled as number", invalid("set_autostart", "invalid type for `enabled`: expected a boolean, found an integer")},
      {"theme as number", invalid("set_theme", "invalid type for `theme`: expected a string, found an integer")},
      {"arguments as an array", invalid("set_in_call", "missing field `isInCall`")},
      {"no arguments", invalid("set_badge", "missing field `count`")},
      {"10 MB argument", too_large},
      {"10 MB command name", bad_name},
      // Deeper than the engine can turn into JSON: refused in the page, nothing is sent.
      {"nested beyond the engine's stack", "error:Maximum call stack size exceeded."},
      // Sent, and refused by the host's JSON reader before any command sees it.
      {"nested 5000 deep", "error:invalid arguments: nesting deeper than 512 levels at byte 538"},
      {"NUL in the command name", bad_name},
      // Any text but "light" and "dark" is taken as no theme.
      {"NUL in an argument", "ok:null"},
      {"unknown command", "error:command `no_such_command` is not allowed"},
      {"command in other case", "error:command `SET_BADGE` is not allowed"},
      {"empty command", bad_name},
  };
  EXPECT_EQ(hostile->params, expected);

  const long before = resident_kib(app.pid());
  server.release("/go-burst");
  // Five thousand calls and 180 MB of arguments: on a loaded machine this takes a while.
  const auto burst = wait_for_beacon("/burst", 120s);
  ASSERT_TRUE(burst) << app.stderr_text();
  // The first 256 calls leave, the rest of the loop is turned away at once; the large
  // arguments go through the UI process and are refused there.
  const std::multimap<std::string, std::string> burst_expected = {
      {"ok:null", "256"},
      {"error:too many calls of this document await an answer", "4744"},
      {"error:command `no_such_command` is not allowed", "200"},
  };
  EXPECT_EQ(burst->params, burst_expected);
  const auto reported = wait_for_beacon("/after");
  ASSERT_TRUE(reported) << app.stderr_text();
  EXPECT_EQ(reported->params, (std::multimap<std::string, std::string>{{"result", "null"}}));
  // 180 MB of arguments went through; what stays is the allocator's slack, not the calls.
  const long grown_kib = resident_kib(app.pid()) - before;
  RecordProperty("rss_growth_kib", std::to_string(grown_kib));
  EXPECT_LT(grown_kib, 64 * 1024) << "the UI process grew by " << grown_kib << " KiB over the burst";
  EXPECT_TRUE(app.running());
}

// The theme the application reports reaches the bar; a text that is neither "light" nor
// "dark" hands the bar back to the system's scheme (light here).
TEST_F(PageCalls, BarFollowsTheApplicationsThemeThenTheSystemsAgain) {
  server.hold("/next");
  server.page("/next", "go");
  server.page("/", probe_page("document.documentElement.classList.add('dark');"
                              "navigator.sendBeacon('/dark-reported');"
                              "await fetch('/next');"
                              "await window.velmoraHost.invoke('set_theme', {theme: 'Dark'});"
                              "navigator.sendBeacon('/other-reported');"));
  auto& app = start();
  const auto window = shown_window(app);
  ASSERT_TRUE(window);
  const auto bar_is = [&](Rgb colour, const std::string& name) {
    wait_for_look(window->id, "bar-theme-" + name, [&](const Image& shot) {
      const int middle = shot.width / 2;
      return near(shot.at(middle, 0), colour) && near(shot.at(middle, kBarHeight - 1), colour) &&
             near(shot.at(middle, kBarHeight), kPageColour);
    });
  };

  ASSERT_TRUE(wait_for_beacon("/dark-reported")) << app.stderr_text();
  bar_is(kBarDark, "dark");
  server.release("/next");
  ASSERT_TRUE(wait_for_beacon("/other-reported"));
  bar_is(kBarLight, "system");
}

// Which pixels of the maximise/restore button are icon ink, on a window `width` wide.
std::vector<bool> maximize_icon(const Image& shot, int width) {
  std::vector<bool> ink;
  const int left = width - 2 * kButtonWidth;
  for (int y = 0; y < kBarHeight; ++y)
    for (int x = left; x < left + kButtonWidth; ++x) ink.push_back(dark_ink(shot.at(x, y)));
  return ink;
}

int differences(const std::vector<bool>& a, const std::vector<bool>& b) {
  int count = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) count += a[i] != b[i];
  return count;
}

TEST_F(PageCalls, CaptionButtonAndDoubleClickSwapTheMaximiseIconMinimiseButtonMinimises) {
  server.page("/", probe_page(""));
  auto& app = start();
  const auto window = shown_window(app);
  ASSERT_TRUE(window);
  auto& display = session.display();
  const auto info = [&] { return display.info(window->id).value_or(WindowInfo{}); };
  // The pointer rests on the page so that no button shows its hover colour. Before each
  // click it rests longer than a double-click interval, so that every click here starts a
  // click sequence of its own: two double clicks on the same spot of the bar in quick
  // succession would be one sequence, whose third and fourth presses do nothing.
  const auto click = [&](int x, int y, int presses) {
    display.xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "sleep", "0.6"});
    display.click_sequence(x, y, presses, 80ms);
    display.xdotool({"mousemove", "--sync", "960", "700"});
  };
  // Waits until the icon is more like `like` than `unlike`; with nothing to compare with yet,
  // until it differs from `unlike` by more than stray edge pixels and has settled (the same
  // in two shots running, so that a frame caught mid-repaint is never taken as the shape to
  // look for later). Returns the icon seen.
  const auto icon_becomes = [&](const std::vector<bool>& like, const std::vector<bool>& unlike,
                                const std::string& name) {
    std::vector<bool> icon;
    wait_for_look(window->id, "caption-" + name, [&](const Image& shot) {
      std::vector<bool> previous = std::exchange(icon, maximize_icon(shot, shot.width));
      if (like.empty()) return differences(icon, unlike) > 12 && icon == previous;
      return differences(icon, like) < differences(icon, unlike);
    });
    return icon;
  };

  display.xdotool({"mousemove", "--sync", "960", "700"});
  const auto painted = wait_for_look(window->id, "caption-painted", [](const Image& shot) {
    return near(shot.at(shot.width / 2, 0), kBarLight) && std::ranges::count(maximize_icon(shot, shot.width), true) > 8;
  });
  ASSERT_TRUE(painted);
  const std::vector<bool> maximize_shape = maximize_icon(*painted, painted->width);

  click(window->x + window->width - kButtonWidth * 3 / 2, window->y + kBarHeight / 2, 1);
  ASSERT_TRUE(wait_until(10s, [&] { return info().maximized; })) << "the button did not maximise";
  const std::vector<bool> restore_shape = icon_becomes({}, maximize_shape, "restore-after-button");

  click(300, kBarHeight / 2, 2);
  ASSERT_TRUE(wait_until(10s, [&] { return !info().maximized; })) << "the double click did not restore";
  icon_becomes(maximize_shape, restore_shape, "maximize-after-double-click");

  const WindowInfo restored = info();
  // Elsewhere on the bar than the double click that restored: at the same spot of the view
  // the engine was seen to take these presses, even 0.6 s later, for the third and fourth
  // of that click sequence (on an idle machine, about one run in two).
  click(restored.x + 400, restored.y + kBarHeight / 2, 2);
  ASSERT_TRUE(wait_until(10s, [&] { return info().maximized; })) << "the double click did not maximise";
  icon_becomes(restore_shape, maximize_shape, "restore-after-double-click");

  click(1920 - kButtonWidth * 5 / 2, kBarHeight / 2, 1);
  EXPECT_TRUE(wait_until(10s, [&] { return info().iconic; })) << "the button did not minimise";
  EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace velmora::test
