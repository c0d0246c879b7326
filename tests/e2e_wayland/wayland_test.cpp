// Bringing the window back and forward, and where and how big it opens, on X11 and under
// real Wayland compositors: mutter (GNOME's) and weston nested in Xvfb, where the screen can
// be captured and clicked, and weston's headless backend for starting and drawing alone.
// mutter as an X11 window manager refuses focus requests that come too late, as openbox
// does not: there the window asks for attention instead.
// Each desktop is one session (display, compositor, bus) shared by this binary's tests; each
// test starts from an empty profile. The screen is 1280 x 800 everywhere: a 13-inch panel
// at scale 2, in logical pixels.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/window_state.hpp"
#include "harness/http_server.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"
#include "support/notification_double.hpp"
#include "support/watcher_double.hpp"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
constexpr auto kStartTimeout = 60s;
constexpr auto kTimeout = 20s;
constexpr Rgb kPageColour{0x20, 0x80, 0xff};

constexpr const char* kAppPage = R"(<!doctype html>
<html><body style="margin: 0; background: #2080ff">
<script>
addEventListener('load', () => navigator.sendBeacon('/loaded'));
// A notification when the test asks for one (it serves /notify).
fetch('/notify').then((response) => { if (response.ok) new Notification('Ping'); });
// Two frames drawn: the compositor is showing the window (it sends frame callbacks only
// to a mapped surface).
requestAnimationFrame(() => requestAnimationFrame(() => navigator.sendBeacon('/drawn')));
</script>
</body></html>
)";

std::string desktop_name(Desktop desktop) {
  switch (desktop) {
    case Desktop::x11: return "X11";
    case Desktop::weston_headless: return "WestonHeadless";
    case Desktop::weston_nested: return "Weston";
    case Desktop::mutter_nested: return "Mutter";
    case Desktop::mutter_x11: return "MutterX11";
  }
  return "?";
}

// Starting a compositor takes seconds: one session per desktop for the whole binary.
Session& shared_session(Desktop desktop) {
  static std::map<Desktop, std::unique_ptr<Session>> sessions;
  auto& session = sessions[desktop];
  if (!session) {
    session = std::make_unique<Session>(
        SessionOptions{.desktop = desktop, .screen_width = kScreenWidth, .screen_height = kScreenHeight});
  }
  return *session;
}

// Where the page's colour is on the screen, and how much of it shows.
struct Region {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
  long pixels = 0;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

Region find(const Image& image, Rgb colour) {
  Region region{.left = image.width, .top = image.height};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!near(image.at(x, y), colour, 6)) continue;
      ++region.pixels;
      region.left = std::min(region.left, x);
      region.right = std::max(region.right, x);
      region.top = std::min(region.top, y);
      region.bottom = std::max(region.bottom, y);
    }
  }
  return region;
}

class OnDesktop : public ::testing::TestWithParam<Desktop> {
 protected:
  OnDesktop() : session(shared_session(GetParam())), m_port_lock(VELMORA_E2E_PORT), server(VELMORA_E2E_PORT) {
    session.fresh_profile();
    server.page("/", kAppPage);
  }
  ~OnDesktop() override { session.stop_launched(); }

  fs::path state_file() const { return session.config_home() / "com.velmora.desktop" / ".window-state.json"; }

  Process& start_program(const std::vector<std::string>& env = {}) {
    auto& app = session.launch(VELMORA_E2E_PROGRAM, {}, env);
    EXPECT_TRUE(server.wait_for_path("/loaded", kStartTimeout)) << app.stderr_text();
    return app;
  }

  Region page() { return find(session.display().capture_screen(), kPageColour); }
  // Most of the window shows: on top, not minimised.
  bool page_in_front() { return page().pixels > kScreenWidth * kScreenHeight / 4; }
  bool page_gone() { return page().pixels < 100; }

  // The minimise button of the title bar, the third from the right, above the page.
  void minimise_from_title_bar() {
    Region shown;
    ASSERT_TRUE(wait_until(kTimeout, [&] { return (shown = page()).pixels > 0; })) << "the window is not shown";
    // The title bar is built after the application's page: its mark shows when it is in.
    ASSERT_TRUE(wait_until(kTimeout, [&] {
      shown = page();
      const Image bar = session.display().capture(shown.left, std::max(shown.top - 32, 0), 48, 32);
      return std::ranges::any_of(bar.pixels, Session::is_mark_green);
    })) << "no title bar";
    const int x = shown.right + 1 - 120;
    const int y = shown.top - 16;
    session.display().point_and_click(x, y);
    ASSERT_TRUE(wait_until(kTimeout, [&] { return page_gone(); }))
        << "the title bar's minimise at " << x << ", " << y << " did nothing: "
        << session.keep(session.display().capture_screen(), "minimise-" + desktop_name(GetParam()));
  }

  // The tray item's bus name, once the program has registered it with the watcher.
  std::string tray_item() {
    EXPECT_TRUE(watcher.wait(kStartTimeout, [&] { return !watcher.registrations().empty(); }));
    const auto names = watcher.registrations();
    return names.empty() ? "" : names.back();
  }

  bool tray_activate(const std::string& token = "") {
    const std::string item = tray_item();
    if (!token.empty()) {
      g_autoptr(GVariant) given = watcher.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                               "ProvideXdgActivationToken", g_variant_new("(s)", token.c_str()));
      if (!given) return false;
    }
    g_autoptr(GVariant) activated =
        watcher.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0));
    return activated != nullptr;
  }

  bool tray_open() {
    const std::string item = tray_item();
    for (const auto& entry : watcher.menu_items(item))
      if (entry.label == "_Open Velmora") return watcher.click_menu_item(item, entry.id);
    return false;
  }

  // A second launch, as from a terminal (no token) or from a launcher that got `token`.
  bool second_launch(const std::string& token = "") {
    std::vector<std::string> env;
    if (!token.empty()) env.push_back((session.wayland() ? "XDG_ACTIVATION_TOKEN=" : "DESKTOP_STARTUP_ID=") + token);
    auto& second = session.launch(VELMORA_E2E_PROGRAM, {}, env);
    return second.wait_exit(kTimeout) == 0;
  }

  // A window of another program over the whole screen; a click on it gives the token a
  // launcher or panel would get for that click.
  struct Cover {
    Process* process;
    std::size_t lines_seen(const std::string& prefix) const {
      std::istringstream out(process->stdout_text());
      std::size_t count = 0;
      for (std::string line; std::getline(out, line);) count += line.starts_with(prefix);
      return count;
    }
    std::string last_token() const {
      std::istringstream out(process->stdout_text());
      std::string token;
      for (std::string line; std::getline(out, line);)
        if (line.starts_with("token ")) token = line.substr(6);
      return token;
    }
  };

  Cover cover_the_screen() {
    auto& helper = session.launch(VELMORA_ACTIVATION_HELPER,
                                  {"--size", std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight)});
    Cover cover{&helper};
    EXPECT_TRUE(wait_until(kTimeout, [&] { return page_gone(); })) << "the cover did not cover the window";
    return cover;
  }

  std::string click_for_token(const Cover& cover) {
    const std::size_t before = cover.lines_seen("token ");
    session.display().point_and_click(kScreenWidth / 2, kScreenHeight / 2);
    EXPECT_TRUE(wait_until(kTimeout, [&] { return cover.lines_seen("token ") > before; })) << "no token";
    return cover.last_token();
  }

  Session& session;
  PortLock m_port_lock;
  HttpServer server;
  WatcherDouble watcher{session.bus_address()};
};

// ---- bringing the window back ----

using BringBack = OnDesktop;

// xdg-shell has no request that undoes a minimise: every way back must still work.
TEST_P(BringBack, MinimisedWindowComesBackFromTheTrayTheMenuAndASecondLaunch) {
  watcher.start();
  start_program({"WAYLAND_DEBUG=1"});
  const std::vector<std::pair<std::string, std::function<bool()>>> ways = {
      {"the tray's Activate", [&] { return tray_activate(); }},
      {"the tray menu's Open Velmora", [&] { return tray_open(); }},
      {"a second launch without a token", [&] { return second_launch(); }},
  };
  for (const auto& [name, bring_back] : ways) {
    SCOPED_TRACE(name);
    minimise_from_title_bar();
    ASSERT_TRUE(bring_back());
    EXPECT_TRUE(wait_until(kTimeout, [&] { return page_in_front(); })) << "still minimised";
  }
}

// A covered window comes forward with the token of the user's click: handed over by the
// panel (ProvideXdgActivationToken), by the launcher through the second launch's
// environment, or by the notification service just before the action it reports.
// weston 10 has no activation protocol, so nothing can come forward there.
TEST_P(BringBack, CoveredWindowComesForwardWithTheClicksToken) {
  if (GetParam() == Desktop::weston_nested) GTEST_SKIP() << "weston 10 has no xdg-activation";
  NotificationDouble desktop(session.bus_address());
  server.page("/notify", "yes", "text/plain");
  watcher.start();
  start_program();
  const auto note = desktop.wait_for("Ping", kTimeout);
  ASSERT_TRUE(note) << "the page's notification was not shown";
  const std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> ways = {
      {"the tray's Activate", [&](const std::string& token) { return tray_activate(token); }},
      {"a second launch", [&](const std::string& token) { return second_launch(token); }},
      {"a notification's action", [&](const std::string& token) {
         desktop.invoke(note->id, "default", token);
         return true;
       }},
  };
  for (const auto& [name, bring_forward] : ways) {
    SCOPED_TRACE(name);
    Cover cover = cover_the_screen();
    const std::string token = click_for_token(cover);
    ASSERT_FALSE(token.empty());
    const std::size_t focus_lost = cover.lines_seen("focus out");
    ASSERT_TRUE(bring_forward(token));
    EXPECT_TRUE(wait_until(kTimeout, [&] { return page_in_front(); })) << "still behind the cover";
    EXPECT_TRUE(wait_until(kTimeout, [&] { return cover.lines_seen("focus out") > focus_lost; }))
        << "the cover kept the focus";
    ::kill(cover.process->pid(), SIGTERM);
    cover.process->wait_exit(kTimeout);
  }
}

// ---- asking for attention ----

using Attention = OnDesktop;

// mutter refuses the focus to a request older than the user's last action in another
// window: a second launch from a terminal (no startup id) after the user used the program
// and then clicked another window. The window comes out of minimised and asks for
// attention until it has the focus. A launch with the click's startup id is focused and
// asks for nothing.
TEST_P(Attention, RefusedSecondLaunchAsksForAttentionUntilFocused) {
  auto& app = start_program();
  const auto window = session.wait_for_window(app, "Velmora", Mapped::yes, kTimeout);
  ASSERT_TRUE(window) << app.stderr_text();
  auto& display = session.display();
  const auto now = [&] { return display.info(window->id).value_or(WindowInfo{}); };
  const std::vector<std::pair<std::string, std::function<void()>>> rows = {
      {"behind another window", [&] {
         // A click in the program: its last user time, which its focus requests carry.
         Region shown;
         ASSERT_TRUE(wait_until(kTimeout, [&] { return (shown = page()).pixels > 0; }));
         display.point_and_click(shown.left + 40, shown.top + 40);
       }},
      {"minimised", [&] { minimise_from_title_bar(); }},
  };
  for (const auto& [name, leave] : rows) {
    SCOPED_TRACE(name);
    const WindowInfo before = now();
    leave();
    Cover cover = cover_the_screen();
    click_for_token(cover);
    ASSERT_TRUE(second_launch());
    EXPECT_TRUE(wait_until(kTimeout, [&] {
      const WindowInfo info = now();
      return info.urgent && !info.iconic && info.viewable;
    })) << "urgent " << now().urgent << ", minimised " << now().iconic;
    EXPECT_NE(display.active_window(), window->id) << "mutter gave the focus: nothing was refused";
    EXPECT_EQ(std::pair(now().x, now().y), std::pair(before.x, before.y)) << "moved";
    // The user brings it forward (a pager's request, which mutter grants): no more asking.
    display.xdotool({"windowactivate", "--sync", std::to_string(window->id)});
    EXPECT_TRUE(wait_until(kTimeout, [&] { return display.active_window() == window->id && !now().urgent; }))
        << "urgent " << now().urgent;
    ::kill(cover.process->pid(), SIGTERM);
    cover.process->wait_exit(kTimeout);
  }

  // With the startup id of the user's click the request is granted, and nothing is asked.
  Cover cover = cover_the_screen();
  ASSERT_TRUE(second_launch(click_for_token(cover)));
  EXPECT_TRUE(wait_until(kTimeout, [&] { return display.active_window() == window->id; }));
  EXPECT_FALSE(wait_until(1500ms, [&] { return now().urgent || now().demands_attention; }));
}

INSTANTIATE_TEST_SUITE_P(Desktops, Attention, ::testing::Values(Desktop::mutter_x11),
                         [](const auto& info) { return desktop_name(info.param); });

// ---- where and how big the window opens ----

using Placement = OnDesktop;

// A screen smaller than the default size: the window fits the screen and is not taken for
// maximised (mutter maximises a first window that fills most of the work area by itself).
TEST_P(Placement, FirstStartOnASmallScreenFitsAndIsNotSavedMaximised) {
  auto& app = start_program();
  Region shown;
  ASSERT_TRUE(wait_until(kTimeout, [&] { return (shown = page()).pixels > 0; }));
  EXPECT_LE(shown.height() + 32, kScreenHeight);
  EXPECT_LT(shown.width(), kScreenWidth) << "filled the screen's width: maximised";
  EXPECT_GT(shown.top, 32) << "the title bar is off the screen";
  ::kill(app.pid(), SIGTERM);
  ASSERT_EQ(app.wait_exit(kTimeout), 0) << app.stderr_text();
  auto table = window_state::parse_file_text(read_file(state_file()));
  ASSERT_TRUE(table && table->contains("main"));
  const auto& saved = table->at("main");
  EXPECT_FALSE(saved.maximized);
  EXPECT_LE(saved.width, static_cast<std::uint32_t>(kScreenWidth));
  EXPECT_LE(saved.height, static_cast<std::uint32_t>(kScreenHeight));
}

// Wayland tells no window where it is: the place saved on X11 survives a session there,
// while the size is saved as usual.
TEST_P(Placement, QuitKeepsTheSavedPlaceWhereThereAreNoPositions) {
  fs::create_directories(state_file().parent_path());
  std::ofstream(state_file()) << R"({"main": {"width": 900, "height": 640, "x": 200, "y": 150, "prev_x": 0,)"
                                 R"( "prev_y": 0, "maximized": false, "visible": true, "decorated": true,)"
                                 R"( "fullscreen": false}})";
  watcher.start();
  auto& app = start_program();
  Region shown;
  ASSERT_TRUE(wait_until(kTimeout, [&] { return (shown = page()).width() == 900; })) << shown.width();
  const std::string item = tray_item();
  bool quit = false;
  for (const auto& entry : watcher.menu_items(item))
    if (entry.label == "_Quit") quit = watcher.click_menu_item(item, entry.id);
  ASSERT_TRUE(quit);
  ASSERT_EQ(app.wait_exit(kTimeout), 0) << app.stderr_text();
  auto table = window_state::parse_file_text(read_file(state_file()));
  ASSERT_TRUE(table && table->contains("main"));
  const auto& saved = table->at("main");
  EXPECT_EQ(std::pair(saved.x, saved.y), std::pair(200, 150));
  EXPECT_EQ(std::pair(saved.width, saved.height), std::pair(900u, 640u));
  EXPECT_FALSE(saved.maximized);
}

INSTANTIATE_TEST_SUITE_P(Desktops, BringBack,
                         ::testing::Values(Desktop::x11, Desktop::weston_nested, Desktop::mutter_nested),
                         [](const auto& info) { return desktop_name(info.param); });
INSTANTIATE_TEST_SUITE_P(Desktops, Placement,
                         ::testing::Values(Desktop::x11, Desktop::weston_nested, Desktop::mutter_nested),
                         [](const auto& info) { return desktop_name(info.param); });

// ---- starting ----

// weston's headless backend: no X server at all, the program starts and its page is drawn.
TEST(Start, RunsAndDrawsUnderAHeadlessCompositor) {
  Session& session = shared_session(Desktop::weston_headless);
  session.fresh_profile();
  PortLock lock(VELMORA_E2E_PORT);
  HttpServer server(VELMORA_E2E_PORT);
  server.page("/", kAppPage);
  auto& app = session.launch(VELMORA_E2E_PROGRAM);
  EXPECT_TRUE(server.wait_for_path("/loaded", kStartTimeout)) << app.stderr_text();
  EXPECT_TRUE(server.wait_for_path("/drawn", kTimeout)) << "no frame drawn";
  EXPECT_TRUE(app.running());
  session.stop_launched();
}

// Without a display the program says which one it tried.
TEST(Start, AMissingDisplayIsNamed) {
  Session& session = shared_session(Desktop::weston_headless);
  struct Row {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> named;
  };
  const std::vector<Row> rows = {
      {"Wayland only", {"WAYLAND_DISPLAY=wayland-nowhere", "DISPLAY", "GDK_BACKEND=wayland"}, {"wayland-nowhere", "WAYLAND_DISPLAY"}},
      {"X11 only", {"WAYLAND_DISPLAY", "DISPLAY=:4242", "GDK_BACKEND=x11"}, {":4242", "DISPLAY"}},
      {"either", {"WAYLAND_DISPLAY=wayland-nowhere", "DISPLAY=:4242", "GDK_BACKEND"}, {"wayland-nowhere", ":4242"}},
      {"neither set", {"WAYLAND_DISPLAY", "DISPLAY", "GDK_BACKEND"}, {"WAYLAND_DISPLAY is not set", "DISPLAY is not set"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto& app = session.launch(VELMORA_E2E_PROGRAM, {}, row.env);
    ASSERT_EQ(app.wait_exit(kTimeout), 1);
    const std::string said = app.stderr_text();
    for (const auto& name : row.named) EXPECT_NE(said.find(name), std::string::npos) << said;
  }
  session.stop_launched();
}

}  // namespace
}  // namespace velmora::test
