// Faults the running program survives, each caused for real on the real program: its web
// processes and its network process killed with SIGKILL as the out-of-memory killer does;
// and the title bar's process that the program ends itself while the window is in the tray.
// What is checked is what the user sees: the page served again, the window and its title
// bar as they were, the badge cleared, the stopped page instead of a reload loop.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/window_state.hpp"
#include "harness/http_server.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"
#include "support/watcher_double.hpp"

namespace velmora::test {
namespace {

constexpr const char* kTitle = "Velmora";
// Generous: a loaded two-core machine starts web processes slowly.
constexpr auto kStartTimeout = 90s;
constexpr auto kTimeout = 60s;
constexpr int kTitleBarHeight = 32;

// Reports each load with its address; runs the script at /command once per id (kept in
// session storage across loads, and also in the page for a storage that a crash lost),
// reporting it done. The test takes each command down once it is done.
constexpr const char* kAppPage = R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body style="margin: 0; background: #2080ff">
<script>
navigator.sendBeacon('/loaded?at=' + encodeURIComponent(location.pathname + location.search));
let last = sessionStorage.getItem('last');
(async () => {
  for (;;) {
    const response = await fetch('/command', { cache: 'no-store' }).catch(() => null);
    const text = response && response.ok ? await response.text() : '';
    const id = text.slice(0, text.indexOf('\n'));
    if (id && id !== last) {
      last = id;
      sessionStorage.setItem('last', id);
      try { navigator.sendBeacon('/done?id=' + id); (0, eval)(text.slice(id.length + 1)); }
      catch (e) { navigator.sendBeacon('/done?id=' + id + '&error=' + encodeURIComponent(String(e))); }
    }
    await new Promise(r => setTimeout(r, 100));
  }
})();
</script></body></html>
)";

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string comm(pid_t pid) {
  std::string name = slurp("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Fields of /proc/PID/stat after the command name: field 3 is at index 0. None for a
// process that has gone meanwhile (the title bar's ends in the tray).
std::vector<std::string> stat_fields(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return {};
  std::istringstream in(stat.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// The program's processes named `name` (comm, at most 15 characters), oldest first.
std::vector<pid_t> processes_named(pid_t program, const std::string& name) {
  std::vector<std::pair<unsigned long long, pid_t>> found;
  for (pid_t pid : descendants(program)) {
    const auto fields = stat_fields(pid);
    if (comm(pid) == name && fields.size() > 19) found.emplace_back(std::stoull(fields[19]), pid);
  }
  std::sort(found.begin(), found.end());
  std::vector<pid_t> pids;
  for (const auto& [start, pid] : found) pids.push_back(pid);
  return pids;
}

// CPU time (user + system) the process has used, in clock ticks.
long cpu_ticks(pid_t pid) {
  const auto fields = stat_fields(pid);
  return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : 0;
}

// Mean colour of a square patch of `image`.
std::array<double, 3> mean(const Image& image, int x0, int y0, int size) {
  std::array<double, 3> sum{};
  for (int y = y0; y < y0 + size; ++y)
    for (int x = x0; x < x0 + size; ++x) {
      const Rgb c = image.at(x, y);
      sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
    }
  for (double& v : sum) v /= size * size;
  return sum;
}

bool close_to(const std::array<double, 3>& colour, std::array<int, 3> expected, double tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(colour[i] - expected[i]) > tolerance) return false;
  return true;
}

class Faults : public ::testing::Test {
 protected:
  Faults() : m_port_lock(VELMORA_E2E_PORT), server(VELMORA_E2E_PORT), watcher(session.bus_address()) {
    for (const char* path : {"/", "/rooms/7"}) server.page(path, kAppPage);
    watcher.start();
  }

  Process& start(const char* program = VELMORA_E2E_PROGRAM) {
    m_app = &session.launch(program);
    m_window = session.wait_for_window(*m_app, kTitle, Mapped::yes, kStartTimeout);
    EXPECT_TRUE(m_window) << m_app->stderr_text();
    return *m_app;
  }

  // Loads of `at` (path and query) so far.
  int loads(const std::string& at) {
    int count = 0;
    for (const auto& r : server.requests())
      if (r.path == "/loaded" && r.param("at") == at) ++count;
    return count;
  }
  bool loaded(const std::string& at, int count, std::chrono::milliseconds timeout = kTimeout) {
    return wait_until(timeout, [&] { return loads(at) >= count; });
  }

  // Runs `script` in the page that shows now, once.
  void page_runs(const std::string& script) {
    const std::string id = std::to_string(++m_commands);
    server.page("/command", id + "\n" + script, "text/plain");
    const auto done =
        server.wait_for([&](const RecordedRequest& r) { return r.path == "/done" && r.param("id") == id; }, kTimeout);
    server.respond("/command", 404, "", "text/plain");
    ASSERT_TRUE(done) << "the page never ran: " << script;
    EXPECT_EQ(done->param("error"), "") << script;
  }

  std::string tooltip() {
    const auto items = watcher.registrations();
    if (items.empty()) return "<no item>";
    g_autoptr(GVariant) value =
        watcher.property(items.back(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ToolTip");
    if (!value) return "<none>";
    const char* title = nullptr;
    g_variant_get_child(value, 2, "&s", &title);
    return title;
  }

  std::vector<pid_t> web_processes() { return processes_named(m_app->pid(), "WebKitWebProces"); }

  // The web processes of a program that has not lost one yet, as {content, title bar}: the
  // content view's process is launched first (the title bar is built after the
  // application's first page), and this waits for the title bar's.
  std::optional<std::pair<pid_t, pid_t>> first_web_processes() {
    std::vector<pid_t> web;
    wait_until(kTimeout, [&] {
      web = web_processes();
      return web.size() == 2;
    });
    if (web.size() != 2) {
      ADD_FAILURE() << web.size() << " web processes, not a content and a title bar one";
      return std::nullopt;
    }
    return std::pair(web.front(), web.back());
  }

  // The web process other than `title_bar`: the content view's, however often it was replaced.
  pid_t content_process(pid_t title_bar) {
    for (pid_t pid : web_processes()) {
      if (pid != title_bar) return pid;
    }
    return 0;
  }

  Image window_image() {
    const auto info = session.display().info(m_window->id);
    return session.display().capture(info->x, info->y, info->width, info->height);
  }

  // The content area shows the application page (its blue).
  bool content_is(std::array<int, 3> colour) {
    const Image shot = window_image();
    return close_to(mean(shot, 8, shot.height - 48, 40), colour, 14);
  }

  // The centre of the offline page's green button (the system scheme is light here), in
  // root coordinates, when the window shows it.
  std::optional<std::pair<int, int>> green_button() {
    const auto info = session.display().info(m_window->id);
    if (!info) return std::nullopt;
    const Image shot = session.display().capture(info->x, info->y, info->width, info->height);
    long count = 0, sum_x = 0, sum_y = 0;
    for (int y = kTitleBarHeight; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x)
        if (near(shot.at(x, y), Rgb{0x34, 0xc7, 0x59}, 12)) ++count, sum_x += x, sum_y += y;
    if (count < 2000) return std::nullopt;
    return std::pair(info->x + static_cast<int>(sum_x / count), info->y + static_cast<int>(sum_y / count));
  }

  PortLock m_port_lock;
  HttpServer server;
  Session session;
  WatcherDouble watcher;
  Process* m_app = nullptr;
  std::optional<WindowInfo> m_window;
  int m_commands = 0;
};

constexpr std::array<int, 3> kAppBlue{0x20, 0x80, 0xff};

TEST_F(Faults, ContentProcessCrashReloadsWhereItWasThenStopsInsteadOfLooping) {
  auto& app = start();
  ASSERT_TRUE(loaded("/", 1, kStartTimeout)) << app.stderr_text();
  page_runs("location.href = '/rooms/7?thread=2'");
  ASSERT_TRUE(loaded("/rooms/7?thread=2", 1));
  const auto before = session.display().info(m_window->id);
  ASSERT_TRUE(before);
  const auto first = first_web_processes();
  ASSERT_TRUE(first);
  const pid_t title_bar = first->second;

  // Each crash within the budget: the page where it was, served again, with the badge of
  // the crashed page gone; the window and the title bar's process untouched. Then, with
  // three reloads in the last minute, no reload: the stopped page. (How many crashes that
  // takes depends on how fast this machine reloads; the budget itself is tested on a fake
  // clock.)
  std::vector<std::chrono::steady_clock::time_point> crashes;
  bool stopped = false;
  int button_x = 0, button_y = 0;
  const auto stopped_page = [&] {
    const auto button = green_button();
    if (button) std::tie(button_x, button_y) = *button;
    return stopped = button.has_value();
  };
  std::size_t seen = 0;
  for (int reloads = 0; !stopped; ++reloads) {
    SCOPED_TRACE("crash " + std::to_string(reloads + 1));
    ASSERT_LT(reloads, 10) << "it never stopped reloading";
    page_runs("window.velmoraDesktop.setBadge(" + std::to_string(reloads + 3) + ")");
    ASSERT_TRUE(watcher.wait(kTimeout, [&] { return tooltip() != "Velmora"; }));
    const pid_t content = content_process(title_bar);
    ASSERT_NE(content, 0);
    seen = server.requests().size();
    crashes.push_back(std::chrono::steady_clock::now());
    ASSERT_EQ(::kill(content, SIGKILL), 0);
    ASSERT_TRUE(wait_until(kStartTimeout, [&] {
      return loads("/rooms/7?thread=2") > reloads + 1 || stopped_page();
    })) << "neither reloaded where it was nor stopped; the program said: " << app.stderr_text();
    if (stopped) break;
    EXPECT_TRUE(watcher.wait(kTimeout, [&] { return tooltip() == "Velmora"; })) << tooltip();
    const auto after = session.display().info(m_window->id);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->viewable);
    EXPECT_EQ(std::tuple(after->x, after->y, after->width, after->height),
              std::tuple(before->x, before->y, before->width, before->height));
    const auto web = web_processes();
    EXPECT_NE(std::ranges::find(web, title_bar), web.end()) << "the title bar's process was touched";
    EXPECT_TRUE(wait_until(kTimeout, [&] { return content_is(kAppBlue); }));
  }
  ASSERT_GE(crashes.size(), 4u) << "stopped before three reloads";
  EXPECT_LT(crashes.back() - crashes[crashes.size() - 4], 65s) << "stopped with fewer than three reloads in a minute";
  EXPECT_EQ(loads("/rooms/7?thread=2"), static_cast<int>(crashes.size()));
  session.keep(window_image(), "faults-stopped-page");
  const long ticks = cpu_ticks(app.pid());
  std::this_thread::sleep_for(5s);  // watching for what must not happen: a reload
  EXPECT_LT(cpu_ticks(app.pid()) - ticks, sysconf(_SC_CLK_TCK)) << "the program kept busy";
  const auto requests = server.requests();
  for (std::size_t i = seen; i < requests.size(); ++i) EXPECT_NE(requests[i].path, "/loaded") << "it reloaded after all";

  // Its button takes the user back where the page was.
  const int loads_before = loads("/rooms/7?thread=2");
  EXPECT_TRUE(wait_until(kStartTimeout, [&] {
    session.display().xdotool({"mousemove", "--sync", std::to_string(button_x), std::to_string(button_y)});
    session.display().xdotool({"click", "1"});
    return loaded("/rooms/7?thread=2", loads_before + 1, 10s);
  })) << "the stopped page's button did not reload";
}

TEST_F(Faults, TitleBarProcessCrashReloadsItSynced) {
  auto& app = start();
  ASSERT_TRUE(loaded("/", 1, kStartTimeout)) << app.stderr_text();
  const auto bar = [&] { return window_image(); };
  page_runs("document.documentElement.classList.add('dark')");
  session.display().request_maximize(m_window->id, true);
  ASSERT_TRUE(wait_until(kTimeout, [&] {
    const auto info = session.display().info(m_window->id);
    return info && info->maximized;
  }));
  // Settled: the same picture twice, and a dark one.
  std::optional<Image> synced;
  ASSERT_TRUE(wait_until(kTimeout, [&] {
    Image a = bar();
    std::this_thread::sleep_for(300ms);
    Image b = bar();
    const bool same = a.width == b.width && a.pixels == b.pixels;
    if (same) synced = std::move(b);
    return same && mean(*synced, 4, 4, 16)[0] < 100;
  })) << "the title bar never turned dark";

  const auto first = first_web_processes();
  ASSERT_TRUE(first);
  const auto [content, title_bar] = *first;
  ASSERT_EQ(::kill(title_bar, SIGKILL), 0);
  EXPECT_TRUE(wait_until(kTimeout, [&] {
    const auto now = web_processes();
    return now.size() == 2 && std::find(now.begin(), now.end(), title_bar) == now.end();
  })) << "no new title bar process";
  // The caption buttons, the dark theme and the restore icon, as before.
  const auto strip = [](const Image& image) {
    return std::vector<Rgb>(image.pixels.begin(), image.pixels.begin() + image.width * kTitleBarHeight);
  };
  EXPECT_TRUE(wait_until(kTimeout, [&] { return strip(bar()) == strip(*synced); }))
      << "the reloaded title bar differs: " << session.keep(bar(), "faults-title-bar-after").string();
  const auto after = web_processes();
  EXPECT_NE(std::find(after.begin(), after.end(), content), after.end()) << "the content view's process was touched";
  EXPECT_EQ(loads("/"), 1) << "the application reloaded";
}

// In the tray past the release delay the title bar's process ends on purpose, with its
// sandbox helpers, while the application runs on; it is no crash, so nothing brings it
// back until the window is shown, which finds the title bar as the state is by then (a
// theme set while it was away, the window still maximised), its buttons working, and a
// real crash after that still recovered.
TEST_F(Faults, TitleBarProcessEndsInTheTrayAndComesBackSyncedWhenShown) {
  auto& app = start();
  ASSERT_TRUE(loaded("/", 1, kStartTimeout)) << app.stderr_text();
  auto& display = session.display();
  const std::string window = std::to_string(m_window->id);
  const auto strip = [&] {
    const Image image = window_image();
    return std::vector<Rgb>(image.pixels.begin(), image.pixels.begin() + image.width * kTitleBarHeight);
  };
  const auto maximized = [&] {
    const auto info = display.info(m_window->id);
    return info && info->maximized;
  };
  display.request_maximize(m_window->id, true);
  ASSERT_TRUE(wait_until(kTimeout, maximized));
  const auto first = first_web_processes();
  ASSERT_TRUE(first);
  const auto [content, title_bar] = *first;
  const std::size_t processes = descendants(app.pid()).size();

  display.xdotool({"windowactivate", "--sync", window});
  display.xdotool({"key", "alt+F4"});
  ASSERT_TRUE(wait_until(kTimeout, [&] { return !display.info(m_window->id)->viewable; })) << "not hidden";
  // The delay is 30 s.
  ASSERT_TRUE(wait_until(30s + kTimeout, [&] { return web_processes() == std::vector<pid_t>{content}; }))
      << web_processes().size() << " web processes";
  // The bwrap pair around it goes with it. (The engine keeps the pair around its bus
  // proxy until it launches the bar's next process, and ends it then.)
  EXPECT_TRUE(wait_until(kTimeout, [&] { return descendants(app.pid()).size() <= processes - 3; }))
      << descendants(app.pid()).size() << " processes of " << processes;
  page_runs("document.documentElement.classList.add('dark')");
  page_runs("window.velmoraDesktop.setBadge(2)");
  EXPECT_TRUE(watcher.wait(kTimeout, [&] { return tooltip() != "Velmora"; })) << "the tray stopped counting";
  EXPECT_EQ(web_processes(), std::vector<pid_t>{content}) << "the title bar came back while hidden";

  EXPECT_EQ(session.launch(VELMORA_E2E_PROGRAM).wait_exit(kTimeout), 0);
  ASSERT_TRUE(wait_until(kTimeout, [&] { return display.info(m_window->id)->viewable; })) << "not shown";
  ASSERT_TRUE(wait_until(kTimeout, [&] { return web_processes().size() == 2; })) << "no title bar process";
  const pid_t shown_bar = web_processes().back();
  EXPECT_NE(shown_bar, title_bar);
  EXPECT_TRUE(wait_until(kTimeout, [&] { return descendants(app.pid()).size() == processes; }))
      << descendants(app.pid()).size() << " processes of " << processes << ": sandbox helpers pile up";
  // Dark, with the restore icon: settled when two pictures a moment apart agree.
  std::vector<Rgb> synced;
  EXPECT_TRUE(wait_until(kTimeout, [&] {
    const auto a = strip();
    std::this_thread::sleep_for(300ms);
    synced = strip();
    const Image image = window_image();
    return a == synced && mean(image, 4, 4, 16)[0] < 100;
  })) << "the title bar is not dark: " << session.keep(window_image(), "faults-title-bar-shown").string();
  EXPECT_EQ(loads("/"), 1) << "the application reloaded";

  // Its restore button restores the window.
  const auto info = display.info(m_window->id);
  ASSERT_TRUE(info);
  display.xdotool({"mousemove", "--sync", std::to_string(info->x + info->width - 72), std::to_string(info->y + 16)});
  display.xdotool({"click", "1"});
  EXPECT_TRUE(wait_until(kTimeout, [&] { return !maximized(); })) << "the caption button did nothing";

  // Dark still, now without the restore icon; a real crash brings it back like that.
  std::vector<Rgb> restored;
  ASSERT_TRUE(wait_until(kTimeout, [&] {
    const auto a = strip();
    std::this_thread::sleep_for(300ms);
    restored = strip();
    return a == restored && restored != synced;
  }));
  ASSERT_EQ(::kill(shown_bar, SIGKILL), 0);
  EXPECT_TRUE(wait_until(kTimeout, [&] {
    const auto now = web_processes();
    return now.size() == 2 && std::ranges::find(now, shown_bar) == now.end();
  })) << "no new title bar process after the crash";
  EXPECT_TRUE(wait_until(kTimeout, [&] { return strip() == restored; }))
      << "the recovered title bar differs: " << session.keep(window_image(), "faults-title-bar-recovered").string();
  EXPECT_EQ(content_process(web_processes().back()), content) << "the content view's process was touched";
}

TEST_F(Faults, NetworkProcessCrashLeavesTheApplicationWorkingWithItsHeader) {
  auto& app = start(VELMORA_E2E_SECRET_PROGRAM);
  ASSERT_TRUE(loaded("/", 1, kStartTimeout)) << app.stderr_text();
  const auto first = server.wait_for_path("/loaded", kTimeout);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->header("X-Velmora-Client"), VELMORA_E2E_SECRET) << "no header before the crash either";
  const auto network = processes_named(app.pid(), "WebKitNetworkPr");
  ASSERT_EQ(network.size(), 1u);
  const std::size_t seen = server.requests().size();
  ASSERT_EQ(::kill(network.front(), SIGKILL), 0);

  // Whether the engine reloads the page or its scripts carry on, the application's
  // requests reach the server again, each with the header.
  page_runs("fetch('/api/after-crash', { method: 'POST', body: 'x' })");
  EXPECT_TRUE(server.wait_for_path("/api/after-crash", kTimeout));
  EXPECT_TRUE(wait_until(kTimeout, [&] {
    const auto now = processes_named(app.pid(), "WebKitNetworkPr");
    return now.size() == 1 && now.front() != network.front();
  })) << "the engine started no new network process";
  const auto requests = server.requests();
  for (std::size_t i = seen; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].path);
    EXPECT_EQ(requests[i].header("X-Velmora-Client"), VELMORA_E2E_SECRET);
  }
  EXPECT_TRUE(app.running());
  EXPECT_TRUE(session.display().info(m_window->id)->viewable);
}

// The window state saved while its folder is read-only or its disk full: the program runs
// on, the previous file stays whole and readable, and once the fault is gone the next save
// writes the new state. The program runs in a mount namespace of its own, where the folder
// is a bind mount that can be made read-only, or a tiny file system that the test fills.
TEST_F(Faults, WindowStateSaveOnAReadOnlyOrFullFolderKeepsThePreviousFile) {
  namespace fs = std::filesystem;
  const fs::path folder = session.config_home() / "com.velmora.desktop";
  struct Row {
    const char* name;
    const char* mount;  // run in the program's namespace before it starts
    std::function<void(pid_t program, const fs::path& inside)> fault_on;
    std::function<void(pid_t program, const fs::path& inside)> fault_off;
  };
  const auto remount = [&](pid_t program, const char* mode) {
    const auto result = run_tool({"nsenter", "-t", std::to_string(program), "-m", "mount", "-o",
                                  std::string("remount,bind,") + mode, folder.string()},
                                 session.environment());
    ASSERT_EQ(result.status, 0) << result.output;
  };
  const Row rows[] = {
      {"read-only", R"(mount --bind "$1" "$1")",
       [&](pid_t program, const fs::path&) { remount(program, "ro"); },
       [&](pid_t program, const fs::path&) { remount(program, "rw"); }},
      {"full", R"(mount -t tmpfs -o size=256k,mode=0700 velmora-test "$1")",
       [](pid_t, const fs::path& inside) {
         std::ofstream filler(inside / "filler", std::ios::binary);
         const std::string block(4096, 'x');
         for (int i = 0; i < 1024 && filler.write(block.data(), block.size()); ++i) filler.flush();
         ASSERT_TRUE(filler.fail()) << "the small file system never filled up";
       },
       [](pid_t, const fs::path& inside) { fs::remove(inside / "filler"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::create_directories(folder);
    auto& app = session.launch("/usr/bin/unshare",
                               {"-m", "--propagation", "private", "/bin/sh", "-c",
                                std::string(row.mount) + " && exec \"$2\"", "sh", folder.string(),
                                VELMORA_E2E_PROGRAM});
    m_app = &app;
    m_window = session.wait_for_window(app, kTitle, Mapped::yes, kStartTimeout);
    ASSERT_TRUE(m_window) << app.stderr_text();
    // The folder as the program sees it, from outside its namespace.
    const fs::path inside = "/proc/" + std::to_string(app.pid()) + "/root" + folder.string();
    const fs::path file = inside / ".window-state.json";
    auto& display = session.display();
    const std::string window = std::to_string(m_window->id);

    // Moves the window, closes it to the tray (which saves), and gives the place it had.
    const auto move_and_close = [&](int x, int y) -> std::pair<int, int> {
      display.xdotool({"windowmove", "--sync", window, std::to_string(x), std::to_string(y)});
      const auto moved = display.info(m_window->id);
      display.xdotool({"windowactivate", "--sync", window});
      display.xdotool({"key", "alt+F4"});
      EXPECT_TRUE(wait_until(kTimeout, [&] { return !display.info(m_window->id)->viewable; }));
      return {moved->x, moved->y};
    };
    const auto show = [&] {
      EXPECT_EQ(session.launch(VELMORA_E2E_PROGRAM).wait_exit(kTimeout), 0);
      EXPECT_TRUE(wait_until(kTimeout, [&] { return display.info(m_window->id)->viewable; }));
    };
    const auto saved_place = [&]() -> std::optional<std::pair<int, int>> {
      auto table = window_state::parse_file_text(read_file(file));
      if (!table || !table->contains("main")) return std::nullopt;
      return std::pair<int, int>(table->at("main").x, table->at("main").y);
    };
    const auto leftovers = [&] {
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(inside))
        if (entry.path().filename().string().starts_with(".window-state.json.")) names.push_back(entry.path());
      return names;
    };

    const auto first = move_and_close(140, 120);
    ASSERT_EQ(saved_place(), first) << read_file(file);
    const std::string good = read_file(file);

    row.fault_on(app.pid(), inside);
    show();
    move_and_close(420, 260);
    EXPECT_TRUE(app.running()) << app.stderr_text();
    EXPECT_EQ(read_file(file), good) << "the previous state file changed";
    EXPECT_EQ(saved_place(), first);
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();

    row.fault_off(app.pid(), inside);
    show();
    const auto last = move_and_close(300, 200);
    EXPECT_NE(last, first);
    EXPECT_EQ(saved_place(), last) << "the save after the fault did not write";
    EXPECT_TRUE(leftovers().empty());
    app.stop();
    fs::remove_all(folder);
  }
}

// A session bus at a fixed address, as a desktop session's is, that can stop and start
// again there.
class RestartableBus {
 public:
  explicit RestartableBus(Session& session) : m_session(session), m_path(session.root() / "session-bus") {}

  std::string address() const { return "unix:path=" + m_path.string(); }
  void start() {
    std::filesystem::remove(m_path);
    auto bus = spawn_announcing({.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                          "--address=" + address(), "--print-address=3"},
                                 .env = m_session.environment(),
                                 .output_prefix = m_session.root() / "logs" / ("session-bus-" + std::to_string(++m_starts))},
                                20s);
    ASSERT_FALSE(bus.line.empty()) << "dbus-daemon did not start";
    m_daemon = std::move(bus.process);
  }
  void stop() { m_daemon.reset(); }

 private:
  Session& m_session;
  std::filesystem::path m_path;
  std::unique_ptr<Process> m_daemon;
  int m_starts = 0;
};

TEST_F(Faults, SessionBusRestartRegistersTheTrayItemAgainAndClosingFallsBackMeanwhile) {
  RestartableBus bus(session);
  bus.start();
  auto panel = std::make_unique<WatcherDouble>(bus.address());
  panel->start();
  m_app = &session.launch(VELMORA_E2E_PROGRAM, {}, {"DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  auto& app = *m_app;
  m_window = session.wait_for_window(app, kTitle, Mapped::yes, kStartTimeout);
  ASSERT_TRUE(m_window) << app.stderr_text();
  ASSERT_TRUE(loaded("/", 1, kStartTimeout));
  ASSERT_TRUE(panel->wait(kStartTimeout, [&] { return !panel->registrations().empty(); }));
  auto& display = session.display();
  const std::string window = std::to_string(m_window->id);
  const auto close = [&] {
    display.xdotool({"windowactivate", "--sync", window});
    display.xdotool({"key", "alt+F4"});
  };

  // The bus goes, panel and all: the program runs on, and closing minimises, since no tray
  // is left to come back through.
  panel.reset();
  bus.stop();
  close();
  EXPECT_TRUE(wait_until(kTimeout, [&] { return display.info(m_window->id)->iconic; })) << "closing did not minimise";
  EXPECT_TRUE(app.running()) << app.stderr_text();
  EXPECT_EQ(session.launch(VELMORA_E2E_PROGRAM).wait_exit(kTimeout), 0);
  EXPECT_TRUE(wait_until(kTimeout, [&] {
    const auto info = display.info(m_window->id);
    return info->viewable && !info->iconic;
  })) << "a second launch did not bring the window back";

  // The bus and a panel come back: the item registers with it, with its menu, and closing
  // hides to it again.
  bus.start();
  panel = std::make_unique<WatcherDouble>(bus.address());
  panel->start();
  ASSERT_TRUE(panel->wait(kTimeout, [&] { return !panel->registrations().empty(); })) << "the item never came back";
  const std::string item = panel->registrations().back();
  g_autoptr(GVariant) layout = panel->call(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  EXPECT_TRUE(layout) << "the menu is not on the new bus";
  close();
  EXPECT_TRUE(wait_until(kTimeout, [&] {
    const auto info = display.info(m_window->id);
    return !info->viewable && !info->iconic;
  })) << "closing did not hide to the tray";
  g_autoptr(GVariant) activated = panel->call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                                              g_variant_new("(ii)", 0, 0));
  EXPECT_TRUE(wait_until(kTimeout, [&] { return display.info(m_window->id)->viewable; }));
  EXPECT_TRUE(app.running());
}

}  // namespace
}  // namespace velmora::test
