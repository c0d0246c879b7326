// The running program across starts: the window opens where it was left, one copy runs per
// user and later launches hand over to it, and launch at login is switched on once and then
// read and changed from the application page. Everything in private XDG directories.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/single_instance_codec.hpp"
#include "core/window_state.hpp"
#include "harness/http_server.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"
#include "host/posix/single_instance.hpp"

namespace velmora::test {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

constexpr const char* kTitle = "Velmora";

// Reads launch at login through the page and, when SWITCH_TO is a boolean, switches it to
// that; each answer is a beacon.
constexpr const char* kAppPage = R"(<!doctype html>
<html><body style="margin: 0; background: #2080ff">
<script>
const SWITCH_TO = null;
const report = (name, value) => navigator.sendBeacon('/' + name + '?' + new URLSearchParams({ value }));
const ask = async (name, call) => {
  try { report(name, String(await call())); } catch (e) { report(name, 'error: ' + e); }
};
addEventListener('load', async () => {
  await ask('get', () => window.velmoraDesktop.getAutostart());
  if (SWITCH_TO !== null) await ask('set', () => window.velmoraDesktop.setAutostart(SWITCH_TO));
});
</script>
</body></html>
)";

struct Rect {
  int x, y, width, height;
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}
Rect rect(const WindowInfo& w) { return {w.x, w.y, w.width, w.height}; }

class StateTest : public ::testing::Test {
 protected:
  StateTest() : m_port_lock(VELMORA_E2E_PORT), server(VELMORA_E2E_PORT) { server.page("/", kAppPage); }

  void serve_switching(bool on) {
    std::string page = kAppPage;
    const std::string_view placeholder = "SWITCH_TO = null";
    page.replace(page.find(placeholder), placeholder.size(), on ? "SWITCH_TO = true" : "SWITCH_TO = false");
    server.page("/", page);
  }

  fs::path app_dir() const { return session.config_home() / "com.velmora.desktop"; }
  fs::path state_file() const { return app_dir() / ".window-state.json"; }
  fs::path socket_path() const { return session.runtime_dir() / "com.velmora.desktop-sic"; }

  Process& start(std::vector<std::string> args = {}, const std::vector<std::string>& env = {},
                 const fs::path& program = VELMORA_E2E_PROGRAM) {
    return session.launch(program, std::move(args), env);
  }

  std::optional<WindowInfo> shown(Process& app) {
    auto window = session.wait_for_window(app, kTitle, Mapped::yes, 30s);
    if (!window) ADD_FAILURE() << "no window shown; the program said: " << app.stderr_text();
    return window;
  }

  // The application page has loaded (since `since`): the window and its views exist.
  void wait_until_composed(std::chrono::steady_clock::time_point since = {}) {
    ASSERT_TRUE(server.wait_for([&](const RecordedRequest& r) { return r.path == "/" && r.received >= since; }, 30s))
        << "the page never loaded";
  }

  // Ends the program the way a session does; it saves and exits 0.
  static void terminate(Process& app) {
    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.wait_exit(20s), 0) << app.stderr_text();
  }

  std::optional<window_state::WindowState> saved_main() const {
    const std::string text = read_file(state_file());
    auto table = window_state::parse_file_text(text);
    if (!table) {
      ADD_FAILURE() << "unreadable state file: " << text;
      return std::nullopt;
    }
    auto it = table->find("main");
    if (it == table->end()) return std::nullopt;
    return it->second;
  }

  void write_state(const std::string& text) {
    fs::create_directories(app_dir());
    std::ofstream(state_file()) << text;
  }

  // A saved, unmaximised `main` at `at`, with `extra` members after the ten.
  void write_main(Rect at, const std::string& extra = "") {
    write_state(R"({"main": {"width": )" + std::to_string(at.width) + R"(, "height": )" + std::to_string(at.height) +
                R"(, "x": )" + std::to_string(at.x) + R"(, "y": )" + std::to_string(at.y) +
                R"(, "prev_x": 0, "prev_y": 0, "maximized": false, "visible": true, "decorated": true,)"
                R"( "fullscreen": false)" + extra + "}}");
  }

  std::optional<std::string> beacon(const std::string& name) {
    auto request = server.wait_for([&](const RecordedRequest& r) { return r.method == "POST" && r.path == "/" + name; },
                                   30s);
    if (!request) return std::nullopt;
    return request->param("value");
  }

  PortLock m_port_lock;  // the program's application address is on a fixed port
  HttpServer server;
  Session session;
};


// ---- window state ----

using WindowPlacement = StateTest;

TEST_F(WindowPlacement, SavedPlaceIsUsedAndAMaximisedWindowComesBackMaximised) {
  const Rect left_at{200, 150, 900, 640};
  write_main(left_at, R"(, "written_by_a_later_version": [1, 2])");
  auto& first = start();
  auto window = shown(first);
  ASSERT_TRUE(window);
  EXPECT_EQ(rect(*window), left_at);

  auto& display = session.display();
  display.request_maximize(window->id, true);
  ASSERT_TRUE(wait_until(10s, [&] { return display.info(window->id)->maximized; }));
  terminate(first);
  auto saved = saved_main();
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->maximized);
  EXPECT_EQ(saved->width, 900u) << "the size before maximising is kept";
  EXPECT_EQ(std::pair(saved->prev_x, saved->prev_y), std::pair(200, 150));

  auto& second = start();
  window = shown(second);
  ASSERT_TRUE(window);
  EXPECT_TRUE(wait_until(10s, [&] { return display.info(window->id)->maximized; })) << "opened unmaximised";
  display.request_maximize(window->id, false);
  EXPECT_TRUE(wait_until(10s, [&] {
    auto now = display.info(window->id);
    return !now->maximized && rect(*now) == left_at;
  })) << "restored to " << rect(*display.info(window->id));
}

TEST_F(WindowPlacement, PlaceOnNoScreenIsLeftToTheSystemButTheSizeIsKept) {
  write_main({5000, 4000, 800, 600});
  auto& app = start();
  auto window = shown(app);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->width, 800);
  EXPECT_EQ(window->height, 600);
  EXPECT_LT(window->x + window->width, 1920 + 1) << "placed off the screen at " << rect(*window);
  EXPECT_LT(window->y + window->height, 1080 + 1);
}

TEST_F(WindowPlacement, MinimisedWindowIsSavedWithThePlaceItHadBeforeMinimising) {
  write_main({200, 150, 900, 640});
  auto& app = start();
  auto window = shown(app);
  ASSERT_TRUE(window);
  auto& display = session.display();
  display.xdotool({"windowminimize", "--sync", std::to_string(window->id)});
  ASSERT_TRUE(wait_until(10s, [&] { return display.info(window->id)->iconic; }));
  terminate(app);
  auto saved = saved_main();
  ASSERT_TRUE(saved);
  EXPECT_EQ((Rect{saved->x, saved->y, static_cast<int>(saved->width), static_cast<int>(saved->height)}),
            (Rect{200, 150, 900, 640}));
}

// First run: no file until the window is closed to the tray, which writes it, with every
// field; the program keeps running.
TEST_F(WindowPlacement, ClosingToTheTrayWritesTheFileAndKeepsRunning) {
  auto& app = start();
  auto window = shown(app);
  ASSERT_TRUE(window);
  EXPECT_FALSE(fs::exists(state_file()));

  // The title bar's close button, rightmost in the bar, once the bar's page answers.
  auto& display = session.display();
  const bool hidden = wait_until(30s, [&] {
    display.xdotool({"mousemove", "--sync", std::to_string(window->x + window->width - 20),
                     std::to_string(window->y + 16)});
    display.xdotool({"click", "1"});
    return wait_until(1s, [&] { return !display.info(window->id)->viewable; });
  });
  ASSERT_TRUE(hidden) << "the close button never hid the window";
  EXPECT_TRUE(app.running());
  auto saved = saved_main();
  ASSERT_TRUE(saved);
  EXPECT_EQ(std::pair(saved->width, saved->height), std::pair(1280u, 832u));
  EXPECT_EQ(std::pair(saved->x, saved->y), std::pair(window->x, window->y));
  EXPECT_TRUE(saved->visible);
  EXPECT_TRUE(saved->decorated) << "never maintained by the program: stays as first captured";
  EXPECT_FALSE(saved->maximized);

  // Ending while hidden saves again from the hidden window: the same place and size.
  terminate(app);
  EXPECT_EQ(saved_main(), saved);
}

// A window that was never shown keeps in the exit save what it was restored with: started
// hidden (as at login) and ended by the session, maximised and full-screen entries come
// back unchanged, the place to restore to included.
TEST_F(WindowPlacement, HiddenStartEndedWithoutShowingKeepsTheSavedState) {
  struct Row {
    const char* name;
    window_state::WindowState entry;
  };
  const Row rows[] = {
      {"maximised", {.width = 900, .height = 640, .x = 0, .y = 0, .prev_x = 200, .prev_y = 150, .maximized = true}},
      {"full screen", {.width = 900, .height = 640, .x = 300, .y = 250, .prev_x = 40, .prev_y = 30,
                       .fullscreen = true}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_state(window_state::to_file_text({{"main", row.entry}}));
    const auto launched = std::chrono::steady_clock::now();
    auto& app = start({"--hidden"});
    wait_until_composed(launched);
    terminate(app);
    EXPECT_EQ(saved_main(), row.entry) << read_file(state_file());
  }
}

// ---- single instance ----

using SingleInstance = StateTest;

TEST_F(SingleInstance, SecondLaunchEndsAndBringsTheHiddenOrMinimisedWindowForward) {
  auto& first = start({"--hidden"});
  wait_until_composed();
  EXPECT_FALSE(session.wait_for_window(first, kTitle, Mapped::yes, 1s)) << "started hidden";

  auto& second = start();
  EXPECT_EQ(second.wait_exit(20s), 0) << second.stderr_text();
  auto window = shown(first);
  ASSERT_TRUE(window);

  auto& display = session.display();
  display.xdotool({"windowminimize", "--sync", std::to_string(window->id)});
  ASSERT_TRUE(wait_until(10s, [&] { return display.info(window->id)->iconic; }));
  // Arguments of the later launch change nothing but the showing.
  auto& third = start({"--hidden"});
  EXPECT_EQ(third.wait_exit(20s), 0) << third.stderr_text();
  EXPECT_TRUE(wait_until(10s, [&] {
    auto now = display.info(window->id);
    return now->viewable && !now->iconic;
  })) << "the minimised window stayed down";
  EXPECT_TRUE(first.running());
}

// The hand-over needs no window system: a launch from a terminal without a display still
// brings the running copy's window forward. With a display, the launch's activation token
// reaches the window, so that the desktop lets it come to the front.
TEST_F(SingleInstance, LaunchWithoutADisplayHandsOverAndATokenReachesTheWindow) {
  // With no copy running, a start without a display has nothing to hand over to: it fails,
  // and leaves neither lock nor socket in the way of the next start.
  auto& alone = start({}, {"DISPLAY"});
  EXPECT_EQ(alone.wait_exit(20s), 1);
  EXPECT_NE(alone.stderr_text().find("failed to run Velmora: cannot open the display"), std::string::npos)
      << alone.stderr_text();
  EXPECT_FALSE(fs::exists(socket_path()));

  auto& first = start({"--hidden"});
  wait_until_composed();

  auto& without_display = start({}, {"DISPLAY"});
  EXPECT_EQ(without_display.wait_exit(20s), 0) << without_display.stderr_text();
  auto window = shown(first);
  ASSERT_TRUE(window);

  const std::string token = "velmora-e2e-launch_TIME4242";
  auto& with_token = start({}, {"DESKTOP_STARTUP_ID=" + token});
  EXPECT_EQ(with_token.wait_exit(20s), 0) << with_token.stderr_text();
  EXPECT_TRUE(wait_until(10s, [&] { return session.display().text_property(window->id, "_NET_STARTUP_ID") == token; }))
      << "the window carries \"" << session.display().text_property(window->id, "_NET_STARTUP_ID") << "\"";
  EXPECT_TRUE(first.running());
}

TEST_F(SingleInstance, TenLaunchesAtOnceLeaveOneRunningCopy) {
  std::vector<Process*> copies;
  for (int i = 0; i < 10; ++i) copies.push_back(&start());
  std::vector<Process*> running;
  const bool settled = wait_until(60s, [&] {
    running.clear();
    for (Process* copy : copies)
      if (copy->running()) running.push_back(copy);
    return running.size() <= 1;
  });
  ASSERT_TRUE(settled) << running.size() << " copies still running";
  ASSERT_EQ(running.size(), 1u);
  for (Process* copy : copies) {
    if (copy == running[0]) continue;
    EXPECT_EQ(copy->wait_exit(1s), 0) << copy->stderr_text();
  }
  EXPECT_TRUE(shown(*running[0]));
}

TEST_F(SingleInstance, FirstCopyKilledOutrightDoesNotBlockTheNextStart) {
  auto& first = start();
  ASSERT_TRUE(shown(first));
  ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
  ASSERT_TRUE(first.wait_exit(10s));
  EXPECT_TRUE(fs::exists(socket_path())) << "the dead copy's socket is left behind";

  auto& next = start();
  EXPECT_TRUE(shown(next));
  EXPECT_TRUE(next.running());
}

int connect_to(const fs::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  return fd;
}

// A client of our own speaks to the running copy: an unknown format is acknowledged and
// ignored, both launch formats bring the window up, and a sender that connected and said
// nothing holds none of it up.
TEST_F(SingleInstance, BothFormatsBringTheWindowUpAnUnknownOneAndASilentSenderDoNothing) {
  auto& first = start({"--hidden"});
  wait_until_composed();
  const int silent = connect_to(socket_path());

  const auto send = [&](std::uint64_t dw_data, std::string payload) {
    auto answer = posix::send_message(socket_path(), {.dw_data = dw_data, .payload = std::move(payload)}, 5s);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, single_instance::kAcknowledged);
  };
  send(7, "/tmp\0/usr/bin/velmora"s);
  EXPECT_FALSE(session.wait_for_window(first, kTitle, Mapped::yes, 2s)) << "an unknown format showed the window";

  send(1542, "/tmp|/usr/bin/velmora|--hidden");
  auto window = shown(first);
  ASSERT_TRUE(window);

  auto& display = session.display();
  display.xdotool({"windowminimize", "--sync", std::to_string(window->id)});
  ASSERT_TRUE(wait_until(10s, [&] { return display.info(window->id)->iconic; }));
  send(1543, "/home/ann/My Files\0/usr/bin/velmora\0--hidden\0caf\xE9"s);
  EXPECT_TRUE(wait_until(10s, [&] { return !display.info(window->id)->iconic; }));

  // And a real second launch still hands over while the silent sender waits.
  auto& second = start();
  EXPECT_EQ(second.wait_exit(20s), 0);
  ::close(silent);
}

// ---- launch at login ----

// The machine-wide autostart directory is one the program may not write (as /etc/xdg is
// to a user), so its entry goes to the user's directory.
const std::string kUnwritableMachineScope = "XDG_CONFIG_DIRS=/sys/velmora-machine-scope";

class LaunchAtLogin : public StateTest {
 protected:
  void SetUp() override {
    // sysfs refuses new directories, even to root; without it the premise is gone.
    std::error_code error;
    if (fs::create_directory("/sys/velmora-machine-scope", error)) {
      fs::remove("/sys/velmora-machine-scope");
      GTEST_SKIP() << "/sys accepts new directories here: no unwritable machine scope to test with";
    }
  }
};

fs::path user_entry(const Session& session) { return session.config_home() / "autostart/com.velmora.desktop.desktop"; }

std::string exec_line(const std::string& entry) {
  std::istringstream lines(entry);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("Exec=")) return line.substr(5);
  return {};
}

TEST_F(LaunchAtLogin, FirstStartSwitchesItOnOnceAndThePageReadsIt) {
  auto& app = start({}, {kUnwritableMachineScope});
  EXPECT_EQ(beacon("get"), "true");
  const fs::path program = fs::canonical(VELMORA_E2E_PROGRAM);
  EXPECT_EQ(exec_line(read_file(user_entry(session))), "\"" + program.string() + "\" --hidden");
  EXPECT_TRUE(fs::exists(app_dir() / "autostart-default"));
  EXPECT_TRUE(fs::is_empty(app_dir() / "autostart-default"));
  terminate(app);

  // The user switched it off (the entry is gone); the marker keeps it off.
  fs::remove(user_entry(session));
  auto& again = start({}, {kUnwritableMachineScope});
  EXPECT_TRUE(
      server.wait_for([](const RecordedRequest& r) { return r.path == "/get" && r.param("value") == "false"; }, 30s));
  EXPECT_FALSE(fs::exists(user_entry(session)));
  terminate(again);
}

TEST_F(LaunchAtLogin, EntrySwitchedOffByTheDesktopReadsFalseUntilThePageSwitchesItOn) {
  fs::create_directories(app_dir());
  std::ofstream(app_dir() / "autostart-default");
  fs::create_directories(user_entry(session).parent_path());
  std::ofstream(user_entry(session)) << "[Desktop Entry]\nType=Application\nName=Velmora\n"
                                        "Exec=\"/opt/velmora/velmora\" --hidden\nX-GNOME-Autostart-enabled=false\n";
  serve_switching(true);
  start({}, {kUnwritableMachineScope});
  EXPECT_EQ(beacon("get"), "false");
  EXPECT_EQ(beacon("set"), "true");
  const std::string entry = read_file(user_entry(session));
  EXPECT_EQ(entry.find("X-GNOME-Autostart-enabled=false"), std::string::npos) << entry;
  EXPECT_EQ(exec_line(entry), "\"" + fs::canonical(VELMORA_E2E_PROGRAM).string() + "\" --hidden");
}

// A package's system-wide entry, in a system folder the program could write (it runs as root
// here): the program reads it and never changes it. Switching launch at login off from the
// page writes the user's override, and the page reads the setting as off.
TEST_F(LaunchAtLogin, SystemEntryIsSwitchedOffForThisUserAlone) {
  fs::create_directories(app_dir());
  std::ofstream(app_dir() / "autostart-default");
  const fs::path system_entry = session.config_dirs() / "autostart/com.velmora.desktop.desktop";
  fs::create_directories(system_entry.parent_path());
  const std::string packaged = "[Desktop Entry]\nType=Application\nName=Velmora\nExec=/usr/bin/velmora --hidden\n";
  std::ofstream(system_entry) << packaged;
  serve_switching(false);
  start();
  EXPECT_EQ(beacon("get"), "true");
  EXPECT_EQ(beacon("set"), "false");
  EXPECT_EQ(read_file(system_entry), packaged);
  const std::string entry = read_file(user_entry(session));
  EXPECT_NE(entry.find("\nHidden=true\n"), std::string::npos) << entry;
}

// The entry names the program where it really is. A path with spaces and a dollar sign is
// quoted and escaped by the desktop-entry rules; a path with a double quote cannot be
// written at all, so nothing is, and the next start tries again.
TEST_F(LaunchAtLogin, ProgramPathsWithSpacesAndQuotes) {
  const fs::path spaced = session.root() / "My Apps $HOME" / "velmora-e2e";
  const fs::path quoted = session.root() / "Velmora \"beta\"" / "velmora-e2e";
  for (const fs::path& program : {spaced, quoted}) {
    fs::create_directories(program.parent_path());
    fs::copy_file(VELMORA_E2E_PROGRAM, program);
    // The program finds its private library and its web-process module beside itself, as an
    // installed copy does.
    fs::create_directory_symlink(fs::canonical(fs::path(VELMORA_E2E_PROGRAM).parent_path() / "web-extension"),
                                 program.parent_path() / "web-extension");
    fs::create_symlink(fs::canonical(VELMORA_E2E_PROGRAM_LIBRARY),
                       program.parent_path() / fs::path(VELMORA_E2E_PROGRAM_LIBRARY).filename());
  }

  auto& first = start({}, {kUnwritableMachineScope}, quoted);
  EXPECT_EQ(beacon("get"), "false");
  EXPECT_FALSE(fs::exists(user_entry(session)));
  EXPECT_FALSE(fs::exists(app_dir() / "autostart-default")) << "a failed switch-on leaves no marker";
  terminate(first);

  auto& second = start({}, {kUnwritableMachineScope}, spaced);
  ASSERT_TRUE(server.wait_for([](const RecordedRequest& r) { return r.path == "/get" && r.param("value") == "true"; },
                              30s));
  // Inside the quotes `$` takes a backslash, which the key file writes doubled.
  const std::string expected_path = (session.root() / "My Apps \\\\$HOME" / "velmora-e2e").string();
  EXPECT_EQ(exec_line(read_file(user_entry(session))), "\"" + expected_path + "\" --hidden");
  EXPECT_TRUE(fs::exists(app_dir() / "autostart-default"));
  terminate(second);
}

}  // namespace
}  // namespace velmora::test
