// What a user who keeps the program open all day reaches for, on the real program: the
// shell's keys (sent through the X server to its window), the tray menu (read and clicked
// over dbusmenu, with a watcher of the test's own standing in for the panel), the settings
// file across restarts, --disable-gpu, the log file, and links of the velmora: scheme.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/http_server.hpp"
#include "harness/page_commands.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"
#include "support/notification_double.hpp"
#include "support/watcher_double.hpp"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
constexpr const char* kTitle = "Velmora";
constexpr auto kStartTimeout = 60s;
constexpr auto kTimeout = 30s;

// Reports each load with its width in CSS pixels (which zoom changes), every later change
// of that width, every key the page receives, and runs the test's commands
// (harness/page_commands.hpp).
constexpr const char* kAppPage = R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body style="margin: 0; height: 100vh; background: #2080ff">
<script>
navigator.sendBeacon('/loaded?path=' + encodeURIComponent(location.pathname + location.search) + '&w=' + innerWidth);
let width = innerWidth;
setInterval(() => {
  if (innerWidth !== width) { width = innerWidth; navigator.sendBeacon('/width?w=' + width); }
}, 50);
addEventListener('keydown', (e) => navigator.sendBeacon('/key?key=' + encodeURIComponent(e.key) + '&ctrl=' + e.ctrlKey));
</script><script src="/page-commands.js"></script></body></html>
)";

std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Everyday : public ::testing::Test {
 protected:
  Everyday() : m_port_lock(VELMORA_E2E_PORT), server(VELMORA_E2E_PORT) {
    for (const char* path : {"/", "/room/7", "/room/42"}) server.page(path, kAppPage);
  }

  Process& start(std::vector<std::string> args = {}, const fs::path& program = VELMORA_E2E_PROGRAM) {
    return session.launch(program, std::move(args));
  }

  std::vector<RecordedRequest> beacons(const std::string& path) {
    std::vector<RecordedRequest> found;
    for (const auto& r : server.requests())
      if (r.method == "POST" && r.path == path) found.push_back(r);
    return found;
  }

  // Waits for load number `n` (counted from 1 over the test) and gives its report.
  std::optional<RecordedRequest> load(std::size_t n) {
    if (!wait_until(kStartTimeout, [&] { return beacons("/loaded").size() >= n; })) return std::nullopt;
    return beacons("/loaded")[n - 1];
  }

  // The page's width after the last change it reported (or at its last load).
  int width() {
    const auto changed = beacons("/width");
    const auto loaded = beacons("/loaded");
    if (!changed.empty() && (loaded.empty() || changed.back().received > loaded.back().received)) {
      return std::stoi(changed.back().param("w"));
    }
    return loaded.empty() ? 0 : std::stoi(loaded.back().param("w"));
  }

  // Focuses the shown window and clicks into the page, so that keys go to it.
  void focus_page(const WindowInfo& window) {
    auto& display = session.display();
    display.xdotool({"windowactivate", "--sync", std::to_string(window.id)});
    display.xdotool({"mousemove", "--window", std::to_string(window.id), std::to_string(window.width / 2),
                     std::to_string(window.height / 2), "click", "1"});
  }

  void keys(const std::string& combination) { session.display().xdotool({"key", combination}); }

  fs::path settings_file() const { return session.config_home() / "velmora" / "settings.json"; }
  fs::path log_file() const { return session.root() / "home" / ".local" / "state" / "velmora" / "velmora.log"; }

  PortLock m_port_lock;
  HttpServer server;
  Session session;
  PageCommands page{server, kTimeout};
};

TEST_F(Everyday, KeysReloadZoomCloseAndQuitWhileOtherKeysReachThePage) {
  auto& app = start();
  const auto first = load(1);
  ASSERT_TRUE(first);
  const int full = std::stoi(first->param("w"));
  const auto window = session.wait_for_window(app, kTitle, Mapped::yes, kTimeout);
  ASSERT_TRUE(window);
  focus_page(*window);

  // A key the shell does not own reaches the page as it was typed.
  keys("ctrl+k");
  ASSERT_TRUE(server.wait_for([](const RecordedRequest& r) { return r.path == "/key" && r.param("key") == "k"; },
                              kTimeout))
      << "Ctrl+K never reached the page";
  EXPECT_EQ(beacons("/key").back().param("ctrl"), "true");

  // Ctrl+R and F5 reload; the page never sees them.
  keys("ctrl+r");
  ASSERT_TRUE(load(2)) << "Ctrl+R did not reload";
  keys("F5");
  ASSERT_TRUE(load(3)) << "F5 did not reload";
  keys("ctrl+shift+r");
  ASSERT_TRUE(load(4)) << "Ctrl+Shift+R did not reload";
  for (const auto& key : beacons("/key")) {
    EXPECT_NE(key.param("key"), "r");
    EXPECT_NE(key.param("key"), "R");
    EXPECT_NE(key.param("key"), "F5");
  }

  // Zoom in two steps (110 %, 125 %): the page's width in CSS pixels shrinks accordingly.
  focus_page(*window);
  keys("ctrl+equal");
  ASSERT_TRUE(wait_until(kTimeout, [&] { return std::abs(width() - full / 1.1) <= 2; }))
      << "Ctrl+= : width " << width() << " of " << full;
  keys("ctrl+plus");
  ASSERT_TRUE(wait_until(kTimeout, [&] { return std::abs(width() - full / 1.25) <= 2; }))
      << "Ctrl++ : width " << width() << " of " << full;
  keys("ctrl+minus");
  ASSERT_TRUE(wait_until(kTimeout, [&] { return std::abs(width() - full / 1.1) <= 2; }))
      << "Ctrl+- : width " << width() << " of " << full;
  ASSERT_TRUE(wait_until(kTimeout, [&] { return read_file(settings_file()).find("\"zoom\": 1.10") != std::string::npos; }))
      << read_file(settings_file());

  // Ctrl+Q ends the program as the tray's Quit does.
  keys("ctrl+q");
  EXPECT_EQ(app.wait_exit(kTimeout), 0) << app.stderr_text();

  // The zoom is still there at the next start; Ctrl+0 takes it back, Ctrl+W closes the
  // window (minimised here: no tray to close it to).
  auto& again = start();
  const auto restarted = load(5);
  ASSERT_TRUE(restarted);
  const auto shown = session.wait_for_window(again, kTitle, Mapped::yes, kTimeout);
  ASSERT_TRUE(shown);
  EXPECT_LE(std::abs(std::stoi(restarted->param("w")) - full / 1.1), 2) << "zoom not kept across the restart";
  focus_page(*shown);
  keys("ctrl+0");
  ASSERT_TRUE(wait_until(kTimeout, [&] { return std::abs(width() - full) <= 1; })) << "Ctrl+0: width " << width();
  keys("ctrl+w");
  ASSERT_TRUE(wait_until(kTimeout, [&] {
    const auto info = session.display().info(shown->id);
    return info && (!info->viewable || info->iconic);
  })) << "Ctrl+W did not close the window";
  EXPECT_TRUE(again.running()) << "Ctrl+W only closes the window";
}

TEST_F(Everyday, TrayMenuReloadsMutesSwitchesLaunchAtLoginAndShowsAbout) {
  WatcherDouble watcher(session.bus_address());
  watcher.start();
  NotificationDouble notifications(session.bus_address());
  auto& app = start();
  ASSERT_TRUE(load(1));
  ASSERT_TRUE(watcher.wait(kStartTimeout, [&] { return !watcher.registrations().empty(); }));
  const std::string item = watcher.registrations().back();
  const auto entry = [&](const std::string& label) {
    for (const auto& e : watcher.menu_items(item))
      if (e.label == label) return e;
    return WatcherDouble::MenuItem{-1, "", "", -1};
  };
  ASSERT_EQ(entry("_Mute notifications").toggle_type, "checkmark");
  EXPECT_EQ(entry("_Mute notifications").toggle_state, 0);
  ASSERT_EQ(entry("_Start at login").toggle_type, "checkmark");
  // The first start switches launch at login on; the mark says so.
  page.run("(async () => { if (await window.velmoraDesktop.getAutostart() !== true) throw new Error('off'); })()");
  EXPECT_EQ(entry("_Start at login").toggle_state, 1);

  ASSERT_TRUE(watcher.click_menu_item(item, entry("_Reload").id));
  ASSERT_TRUE(load(2)) << "Reload did not reload";

  // Mute: the page's notification shows nowhere, and the page sees it shown.
  ASSERT_TRUE(watcher.click_menu_item(item, entry("_Mute notifications").id));
  ASSERT_TRUE(wait_until(kTimeout, [&] { return entry("_Mute notifications").toggle_state == 1; }));
  ASSERT_TRUE(wait_until(kTimeout, [&] {
    return read_file(settings_file()).find("\"muteNotifications\": true") != std::string::npos;
  }));
  page.run("new Promise((resolve, reject) => { const n = new Notification('muted one');"
            " n.onshow = resolve; n.onerror = () => reject(new Error('error event')); })");
  // Unmuted again, the next one reaches the desktop: the muted one would have come first.
  ASSERT_TRUE(watcher.click_menu_item(item, entry("_Mute notifications").id));
  ASSERT_TRUE(wait_until(kTimeout, [&] { return entry("_Mute notifications").toggle_state == 0; }));
  page.run("new Notification('heard one')");
  ASSERT_TRUE(notifications.wait_for("heard one", kTimeout));
  for (const auto& shown : notifications.notified()) EXPECT_NE(shown.summary, "muted one");

  // Start at login: the menu switches the real entry off, the page's call on again, and
  // the mark follows both.
  ASSERT_TRUE(watcher.click_menu_item(item, entry("_Start at login").id));
  ASSERT_TRUE(wait_until(kTimeout, [&] { return entry("_Start at login").toggle_state == 0; }));
  page.run("(async () => { if (await window.velmoraDesktop.getAutostart() !== false) throw new Error('on'); })()");
  page.run("window.velmoraDesktop.setAutostart(true)");
  ASSERT_TRUE(wait_until(kTimeout, [&] { return entry("_Start at login").toggle_state == 1; }))
      << "the menu did not follow the page's set_autostart";

  // About: a dialog with the version, the address and the log's place.
  ASSERT_TRUE(watcher.click_menu_item(item, entry("_About Velmora").id));
  ASSERT_TRUE(session.wait_for_window(app, "About Velmora", Mapped::yes, kTimeout)) << "no About dialog";
}

TEST_F(Everyday, DamagedSettingsDisableGpuAndALogThatIsBoundedAndHoldsNoSecret) {
  fs::create_directories(settings_file().parent_path());
  std::ofstream(settings_file()) << "{\"zoom\": 7, \"muteNotifications\": \"yes\"";
  // A log at its bound already: this start's lines go to a new file.
  fs::create_directories(log_file().parent_path());
  std::ofstream(log_file()) << std::string(1024 * 1024 - 10, '.') << '\n';

  auto& app = start({"--disable-gpu", "velmora:////evil.example/"}, VELMORA_E2E_SECRET_PROGRAM);
  const auto first = load(1);
  ASSERT_TRUE(first) << app.stderr_text();
  EXPECT_EQ(first->param("path"), "/") << "a link leaving the application is not followed";
  ASSERT_TRUE(session.wait_for_window(app, kTitle, Mapped::yes, kTimeout));
  // The secret is in use: the application's requests carry it.
  EXPECT_EQ(server.requests().front().header("X-Velmora-Client"), VELMORA_E2E_SECRET);

  const std::string log = read_file(log_file());
  EXPECT_NE(log.find("settings file"), std::string::npos) << log;
  EXPECT_NE(log.find("not JSON"), std::string::npos) << log;
  EXPECT_NE(log.find("leads outside the application was not followed"), std::string::npos) << log;
  EXPECT_EQ(log.find("evil.example"), std::string::npos) << "the link itself stays out";
  EXPECT_LT(log.size(), 64u * 1024);
  const fs::path previous = log_file().string() + ".1";
  ASSERT_TRUE(fs::exists(previous)) << "the full log was not rotated";
  EXPECT_EQ(fs::file_size(previous), 1024u * 1024 - 9);
  for (const fs::path& file : {log_file(), previous}) {
    EXPECT_EQ(read_file(file).find(VELMORA_E2E_SECRET), std::string::npos) << file;
  }
  // Damaged content is left for the user to look at until a setting changes.
  EXPECT_NE(read_file(settings_file()).find("\"zoom\": 7"), std::string::npos);
}

TEST_F(Everyday, LinksOpenTheApplicationsPageAtFirstAndInTheRunningCopy) {
  auto& app = start({"--hidden", "velmora://room/7"});
  const auto first = load(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->param("path"), "/room/7") << "a first launch opens its link instead of the start address";

  // A second launch with a link: the running copy brings its window forward and goes there.
  auto& second = start({"velmora://room/42?x=1"});
  EXPECT_EQ(second.wait_exit(kTimeout), 0);
  const auto followed = load(2);
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->param("path"), "/room/42?x=1");
  EXPECT_TRUE(session.wait_for_window(app, kTitle, Mapped::yes, kTimeout)) << "the window did not come forward";

  // One that would leave the application does nothing.
  for (const char* link : {"velmora:////evil.example/", "velmora://@evil.example", "velmora://%2F%2Fevil.example"}) {
    auto& refused = start({link});
    EXPECT_EQ(refused.wait_exit(kTimeout), 0) << link;
  }
  page.run("1");  // the page is still there and answering: the links had their turn
  EXPECT_EQ(beacons("/loaded").size(), 2u);
  EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace velmora::test
