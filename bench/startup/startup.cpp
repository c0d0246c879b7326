// What the shell costs next to a minimal WebKitGTK browser (surf) on the same page, both
// under Xvfb with openbox: exec → the page's load event, the memory of the whole process
// tree after load, wake-ups while the window is shown and the page idle, and for the shell
// alone the page bridge's round trip and a second launch bringing the first window
// forward. Programs take turns run by run, so a busy phase of the machine hits them alike;
// every figure is the median over the runs.
//
// Usage: bench_startup [options] name=program...
//   name=program      a build of the shell with its application address on the e2e port
//                     (the velmora-e2e variant); several compare builds with each other
//   --runs N          runs per program (default 7)
//   --settle S        seconds after the load event before idle wake-ups are counted
//                     (default 30: the engine works for seconds after a load)
//   --idle S          seconds of each idle window in which wake-ups are counted (default 30)
//   --windows N       idle windows one after the other (default 4: with the defaults they
//                     span the engine's two-minute period of timers)
//   --peers           also run the web-app browsers a user might pick instead, where
//                     installed: GNOME Web in application mode with a web-app profile
//                     (epiphany), Chromium with --app
//   --bridge-calls N  page bridge calls per run (default 2000; the first 200 warm up)
//   --hidden M        also: memory after M minutes hidden in the tray (default 0: skipped)
//   --size WxH        the shell's window size, as a saved placement (default 800x600,
//                     surf's own)
//   --stderr DIR      keep each run's standard error as DIR/<name>-<run>.txt, after a
//                     first line "exec <CLOCK_MONOTONIC seconds>" (for start-up timelines)

#include <spng.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "harness/http_server.hpp"
#include "harness/process.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"
#include "process_stats.hpp"
#include "support/watcher_double.hpp"
#include "websocket_server.hpp"

namespace {

using namespace velmora::test;
using namespace velmora::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A chat client's first screen in miniature: a style sheet with a web font, an image, a
// script that builds a message list and keeps a WebSocket open, and a load event that
// calls back to the server. After load it does nothing until the WebSocket sends it to the
// page that times bridge calls.
constexpr const char* kPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Team chat</title>
<link rel="stylesheet" href="/app.css">
<script src="/app.js" defer></script>
</head><body>
<header><img src="/avatar.png" width="64" height="64" alt=""><h1>Team chat</h1></header>
<main><ul id="messages"></ul></main>
</body></html>
)";

constexpr const char* kStyle = R"(@font-face { font-family: "Bench Sans"; src: url(/font.ttf) format("truetype"); }
body { font: 15px "Bench Sans", sans-serif; margin: 0; background: #f0f1f3; color: #1d1f23; }
header { display: flex; align-items: center; gap: 12px; padding: 8px 16px; background: #fff; }
ul { list-style: none; margin: 0; padding: 8px 16px; }
li { margin: 6px 0; padding: 8px 12px; border-radius: 8px; background: #fff; max-width: 60ch; }
li b { display: block; font-size: 13px; color: #4b5563; }
)";

// __WS__ is replaced with the WebSocket server's address.
constexpr const char* kScript = R"((() => {
  const list = document.getElementById('messages');
  const names = ['Ana', 'Bo', 'Chen', 'Dana', 'Eli'];
  for (let i = 0; i < 150; i++) {
    const item = document.createElement('li');
    const who = document.createElement('b');
    who.textContent = names[i % names.length];
    item.append(who, `Message ${i}: the quick brown fox jumps over the lazy dog.`);
    list.append(item);
  }
  const socket = new WebSocket('__WS__');
  socket.onmessage = (event) => {
    const [what, count] = String(event.data).split(' ');
    if (what === 'bridge') location.assign('/bridge.html#' + Number(count));
  };
  addEventListener('load', () => navigator.sendBeacon('/loaded', 'x'));
})();
)";

// Times page bridge calls, one after the other. Cross-origin isolated (served with the
// opener and embedder policies), so that performance.now() counts in 20 µs steps rather
// than whole milliseconds.
constexpr const char* kBridgePage = R"(<!doctype html><meta charset="utf-8"><title>Team chat</title><script>
addEventListener('load', async () => {
  const host = window.velmoraHost;
  const calls = Number(location.hash.slice(1));
  const times = [];
  if (host && self.crossOriginIsolated) {
    for (let i = 0; i < calls; i++) {
      const start = performance.now();
      await host.invoke('get_autostart');
      times.push(performance.now() - start);
    }
  }
  fetch('/bridge', { method: 'POST', body: JSON.stringify(times) });
});
</script>
)";

constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Settling time after the load event, and for the shell after its title bar's web process
// is up, before memory is read: the web process finishes its first paint and the network
// process its cache writes.
constexpr auto kSettle = 1s;
// The shell builds its title bar after the application's first load, 3 s later at the
// latest; its web process is part of the memory after load.
constexpr auto kTitleBarTimeout = 15s;
constexpr auto kLoadTimeout = 120s;
constexpr int kBridgeWarmUp = 200;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A 128 × 128 RGB gradient as PNG bytes.
std::string avatar_png() {
  constexpr std::uint32_t kSide = 128;
  std::vector<unsigned char> pixels(kSide * kSide * 3);
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      unsigned char* p = &pixels[(y * kSide + x) * 3];
      p[0] = static_cast<unsigned char>(x * 2);
      p[1] = static_cast<unsigned char>(y * 2);
      p[2] = static_cast<unsigned char>(255 - x - y / 2);
    }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{.width = kSide, .height = kSide, .bit_depth = 8, .color_type = SPNG_COLOR_TYPE_TRUECOLOR,
                   .compression_method = 0, .filter_method = 0, .interlace_method = 0};
  spng_set_ihdr(ctx, &header);
  std::string png;
  if (spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
    std::size_t size = 0;
    int error = 0;
    void* buffer = spng_get_png_buffer(ctx, &size, &error);
    if (buffer) png.assign(static_cast<const char*>(buffer), size);
    std::free(buffer);
  }
  spng_ctx_free(ctx);
  return png;
}

// The page's server: HTTP on the e2e port (the shell's built-in address, held with the
// e2e tests' lock) and the WebSocket.
struct PageServer {
  PageServer()
      : lock(std::make_unique<PortLock>(VELMORA_E2E_PORT)), http_server(std::make_unique<HttpServer>(VELMORA_E2E_PORT)),
        http(*http_server) {
    http.page("/", kPage);
    http.page("/app.css", kStyle, "text/css");
    http.page("/app.js", replace_all(kScript, "__WS__", websocket.url()), "text/javascript");
    http.page("/avatar.png", avatar_png(), "image/png");
    http.page("/font.ttf", read_file(kFontFile), "font/ttf");
    http.respond("/bridge.html", 200, kBridgePage, "text/html; charset=utf-8",
                 {{"Cross-Origin-Opener-Policy", "same-origin"}, {"Cross-Origin-Embedder-Policy", "require-corp"}});
  }
  // Ends the HTTP server and lets the port go, for the e2e tests of others while pages
  // that have loaded stay open for minutes; the WebSocket stays.
  void release_port() {
    http_server.reset();
    lock.reset();
  }
  std::optional<RecordedRequest> wait_for_load(int count) {
    std::optional<RecordedRequest> found;
    wait_until(kLoadTimeout, [&] {
      int seen = 0;
      for (const auto& request : http.requests())
        if (request.method == "POST" && request.path == "/loaded" && ++seen == count) {
          found = request;
          return true;
        }
      return false;
    });
    return found;
  }

  WebSocketServer websocket;
  std::unique_ptr<PortLock> lock;
  std::unique_ptr<HttpServer> http_server;
  HttpServer& http;  // valid until release_port()
};

// A shell build (bridge, second launch, tray) or another browser showing the page as a
// web application; surf is the reference every figure is divided by.
enum class Kind { shell, epiphany, chromium, surf };

struct Program {
  std::string name;
  std::string path;
  Kind kind = Kind::shell;
  bool shell() const { return kind == Kind::shell; }
};

struct Options {
  int runs = 7;
  int settle_seconds = 30;
  int idle_seconds = 30;
  int idle_windows = 4;
  bool peers = false;
  int bridge_calls = 2000;
  int hidden_minutes = 0;
  int width = 800;
  int height = 600;
  std::filesystem::path stderr_dir;
  std::vector<Program> programs;
};

// One process of a tree, named by what it does.
struct Member {
  std::string role;
  pid_t pid = 0;
};

// Chromium's processes all carry its own name; their command line says what each is.
std::string chromium_role(pid_t pid, const std::string& name) {
  std::string command_line = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::ranges::replace(command_line, '\0', ' ');
  if (command_line.find("--type=renderer") != std::string::npos) return "web process";
  if (command_line.find("--utility-sub-type=network.mojom.NetworkService") != std::string::npos)
    return "network process";
  if (command_line.find("--type=gpu-process") != std::string::npos) return "gpu process";
  if (command_line.find("--type=zygote") != std::string::npos) return "zygote";
  if (command_line.find("--type=utility") != std::string::npos) return "utility";
  return name;
}

std::string role_of(pid_t pid, pid_t root) {
  if (pid == root) return "UI";
  const std::string name = process_name(pid);
  if (name.starts_with("WebKitWebProces")) return "web process";
  if (name.starts_with("WebKitNetworkPr")) return "network process";
  if (name == "bwrap" || name == "xdg-dbus-proxy") return "sandbox: " + name;
  if (name.starts_with("chrom")) return chromium_role(pid, name);
  return name;
}

std::vector<Member> tree_of(pid_t root) {
  std::vector<Member> tree{{"UI", root}};
  for (pid_t pid : descendants(root)) tree.push_back({role_of(pid, root), pid});
  return tree;
}

struct Memory {
  double pss_mib = 0;
  double once_mib = 0;  // negative: frame numbers unreadable
  std::vector<std::pair<std::string, double>> by_process;  // role (ranked), PSS MiB
};

Memory memory_of(const std::vector<Member>& tree) {
  Memory memory;
  std::vector<pid_t> pids;
  std::vector<std::pair<std::string, double>> by_process;
  for (const auto& member : tree) {
    const double mib = pss_kib(member.pid) / 1024.0;
    memory.pss_mib += mib;
    by_process.emplace_back(member.role, mib);
    pids.push_back(member.pid);
  }
  memory.once_mib = resident_once_kib(pids) / 1024.0;
  // The same role several times (two web processes, several sandbox helpers): largest
  // first, numbered, so that runs line up process by process.
  std::ranges::stable_sort(by_process, [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  std::map<std::string, int> seen;
  for (auto& [role, mib] : by_process) {
    const int n = ++seen[role];
    memory.by_process.emplace_back(n == 1 ? role : role + " #" + std::to_string(n), mib);
  }
  for (auto& [role, mib] : memory.by_process)
    if (seen[role] > 1) role += " #1";
  return memory;
}

// Wake-ups per second over one idle window.
struct Wakeups {
  double ui_main = 0;     // the UI process's main thread: the shell's event loop
  double ui_others = 0;   // the UI process's other threads: the engine's and GLib's
  double web = 0;         // all web processes
  double network = 0;
  std::vector<ThreadWakeups> ui_threads;  // over the whole window, busiest first

  double ui() const { return ui_main + ui_others; }
};

Wakeups count_wakeups(pid_t root, std::chrono::seconds window) {
  const auto tree = tree_of(root);
  std::map<pid_t, std::map<pid_t, ThreadSwitches>> before;
  for (const auto& member : tree) before[member.pid] = thread_switches(member.pid);
  std::this_thread::sleep_for(window);
  Wakeups result;
  const double seconds = static_cast<double>(window.count());
  for (const auto& member : tree) {
    const auto threads = wakeups_between(before[member.pid], thread_switches(member.pid));
    std::uint64_t total = 0;
    for (const auto& thread : threads) total += thread.wakeups;
    if (member.role == "UI") {
      for (const auto& thread : threads) {
        (thread.tid == root ? result.ui_main : result.ui_others) += static_cast<double>(thread.wakeups) / seconds;
        result.ui_threads.push_back(thread);
        if (thread.tid == root) result.ui_threads.back().name += " (main)";
      }
    } else if (member.role == "web process") {
      result.web += static_cast<double>(total) / seconds;
    } else if (member.role == "network process") {
      result.network += static_cast<double>(total) / seconds;
    }
  }
  return result;
}

// The idle windows of one run, one after the other.
struct IdleWindows {
  std::vector<Wakeups> windows;

  // The mean rate of one figure over all windows (they are of equal length).
  double mean(double Wakeups::*figure) const {
    double sum = 0;
    for (const auto& window : windows) sum += window.*figure;
    return windows.empty() ? 0 : sum / static_cast<double>(windows.size());
  }
  // The UI process's busiest window: a burst of timers lands in one window or another.
  double busiest_ui() const {
    double most = 0;
    for (const auto& window : windows) most = std::max(most, window.ui());
    return most;
  }
};

struct Sample {
  double load_ms = 0;
  Memory memory;
  std::size_t processes = 0;
  IdleWindows wakeups;
  std::optional<double> bridge_median_ms;
  std::optional<double> bridge_p99_ms;
  std::optional<double> forward_ms;
  std::string window_size;
};

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

double median(const std::vector<double>& values) { return percentile(values, 0.5); }

// The shell's window as a saved placement, so both programs draw the same area.
void seed_window_size(const Session& session, int width, int height) {
  const auto dir = session.config_home() / "com.velmora.desktop";
  std::filesystem::create_directories(dir);
  nlohmann::ordered_json entry = {{"width", width},  {"height", height},   {"x", 40},          {"y", 40},
                                  {"prev_x", 40},    {"prev_y", 40},       {"maximized", false},
                                  {"visible", true}, {"decorated", false}, {"fullscreen", false}};
  std::ofstream(dir / ".window-state.json") << nlohmann::ordered_json{{"main", entry}}.dump(2);
}

// A web-app profile of GNOME Web: application mode runs only from a profile folder named
// as its web applications are, holding the ".app" mark.
std::filesystem::path epiphany_web_app_profile(const Session& session) {
  const auto profile = session.data_home() / "org.gnome.Epiphany.WebApp_velmorabench";
  std::filesystem::create_directories(profile);
  std::ofstream(profile / ".app");
  return profile;
}

std::vector<std::string> launch_args(const Program& program, const Session& session, const std::string& url) {
  switch (program.kind) {
    case Kind::shell:
      return {};
    case Kind::epiphany:
      return {"--application-mode", "--profile=" + epiphany_web_app_profile(session).string(), url};
    case Kind::chromium: {
      std::vector<std::string> args{"--app=" + url, "--user-data-dir=" + (session.data_home() / "chromium").string(),
                                    "--no-first-run", "--no-default-browser-check", "--password-store=basic",
                                    "--window-size=800,600"};
      // Chromium refuses to start its sandbox as root; its figures then lack the sandbox's cost.
      if (::geteuid() == 0) args.emplace_back("--no-sandbox");
      return args;
    }
    case Kind::surf:
      return {url};
  }
  return {};
}

std::size_t web_processes(pid_t root) {
  return static_cast<std::size_t>(
      std::ranges::count_if(tree_of(root), [](const Member& member) { return member.role == "web process"; }));
}

// Real users have a language with a dictionary; the sessions' locale is C.
const std::vector<std::string> kLanguage{"LANGUAGE=en_US"};

std::optional<WindowInfo> shell_window(Session& session, Process& process) {
  return session.wait_for_window(process, "Velmora", Mapped::yes, kLoadTimeout);
}

// "W × H" of the program's visible top-level window, as the window manager reports it.
std::string window_size(Session& session, pid_t pid) {
  const auto env = session.environment();
  std::istringstream ids(
      run_tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, env).output);
  std::string id;
  std::smatch match;
  static const std::regex kGeometry("Geometry: (\\d+)x(\\d+)");
  while (ids >> id) {
    const std::string geometry = run_tool({"xdotool", "getwindowgeometry", id}, env).output;
    if (std::regex_search(geometry, match, kGeometry) && match[1] != "1")
      return match[1].str() + " × " + match[2].str();
  }
  return "?";
}

std::optional<double> second_launch_forward_ms(Session& session, Process& first, const Program& program) {
  auto window = shell_window(session, first);
  if (!window) return std::nullopt;
  auto& display = session.display();
  display.xdotool({"windowminimize", std::to_string(window->id)});
  if (!wait_until(10s, [&] { return display.info(window->id)->iconic; })) return std::nullopt;
  const auto start = Clock::now();
  auto& second = session.launch(program.path, {}, kLanguage);
  const bool forward = wait_until(
      10s,
      [&] {
        auto now = display.info(window->id);
        return now && now->viewable && !now->iconic;
      },
      1ms);
  const auto end = Clock::now();
  second.wait_exit(10s);
  if (!forward) return std::nullopt;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

std::optional<std::vector<double>> bridge_times(PageServer& server, int calls) {
  server.websocket.broadcast("bridge " + std::to_string(calls));
  auto posted = server.http.wait_for_path("/bridge", 120s);
  if (!posted) return std::nullopt;
  std::vector<double> times = nlohmann::json::parse(posted->body).get<std::vector<double>>();
  if (times.size() <= static_cast<std::size_t>(kBridgeWarmUp)) return std::nullopt;
  times.erase(times.begin(), times.begin() + kBridgeWarmUp);
  return times;
}

void keep_stderr(const Options& options, const std::string& name, Clock::time_point exec, const Process& process) {
  if (options.stderr_dir.empty()) return;
  std::filesystem::create_directories(options.stderr_dir);
  for (int run = 1;; ++run) {
    const auto path = options.stderr_dir / (name + "-" + std::to_string(run) + ".txt");
    if (std::filesystem::exists(path)) continue;
    std::ofstream(path) << "exec " << std::fixed
                        << std::chrono::duration<double>(exec.time_since_epoch()).count() << '\n'
                        << process.stderr_text();
    return;
  }
}

std::optional<Sample> measure(const Program& program, const Options& options) {
  PageServer server;
  Session session;
  if (program.shell()) seed_window_size(session, options.width, options.height);
  const auto start = Clock::now();
  auto& process = session.launch(program.path, launch_args(program, session, server.http.origin() + "/"), kLanguage);
  const auto loaded = server.wait_for_load(1);
  if (!loaded) {
    std::cerr << program.name << ": the page never reported its load\n" << process.stderr_text();
    return std::nullopt;
  }
  Sample sample;
  sample.load_ms = std::chrono::duration<double, std::milli>(loaded->received - start).count();
  server.websocket.wait_for_connections(1, 10s);
  // The application's web process and the title bar's.
  if (program.shell() && !wait_until(kTitleBarTimeout, [&] { return web_processes(process.pid()) >= 2; }))
    std::cerr << program.name << ": the title bar's web process did not start\n";
  std::this_thread::sleep_for(kSettle);
  const auto tree = tree_of(process.pid());
  sample.processes = tree.size();
  sample.memory = memory_of(tree);
  sample.window_size = window_size(session, process.pid());
  std::this_thread::sleep_until(loaded->received + std::chrono::seconds(options.settle_seconds));
  for (int i = 0; i < options.idle_windows; ++i)
    sample.wakeups.windows.push_back(count_wakeups(process.pid(), std::chrono::seconds(options.idle_seconds)));
  if (program.shell()) {
    if (auto times = bridge_times(server, options.bridge_calls)) {
      sample.bridge_median_ms = median(*times);
      sample.bridge_p99_ms = percentile(*times, 0.99);
    }
    sample.forward_ms = second_launch_forward_ms(session, process, program);
  }
  keep_stderr(options, program.name, start, process);
  return sample;
}

// Every shell program started, loaded and closed to the tray of a panel at once, then left
// alone for `minutes`; returns each one's memory then (each page once, PSS), in MiB.
std::vector<std::optional<Memory>> hidden_memory(const std::vector<Program>& shells, int minutes) {
  PageServer server;
  std::vector<std::unique_ptr<Session>> sessions;
  std::vector<std::unique_ptr<WatcherDouble>> watchers;
  std::vector<Process*> processes;
  std::vector<std::optional<Memory>> result(shells.size());
  for (const auto& program : shells) {
    auto& session = *sessions.emplace_back(std::make_unique<Session>());
    auto& watcher = *watchers.emplace_back(std::make_unique<WatcherDouble>(session.bus_address()));
    watcher.start();
    auto& process = session.launch(program.path, {}, kLanguage);
    processes.push_back(&process);
    if (!server.wait_for_load(static_cast<int>(processes.size()))) continue;
    auto window = shell_window(session, process);
    if (!window || !watcher.wait(20s, [&] { return !watcher.registrations().empty(); })) continue;
    auto& display = session.display();
    display.xdotool({"windowactivate", "--sync", std::to_string(window->id)});
    display.xdotool({"key", "alt+F4"});
    wait_until(20s, [&] {
      auto now = display.info(window->id);
      return now && !now->viewable && !now->iconic;
    });
  }
  server.release_port();
  std::fprintf(stderr, "hidden in the tray: waiting %d minutes\n", minutes);
  std::this_thread::sleep_for(std::chrono::minutes(minutes));
  for (std::size_t i = 0; i < shells.size(); ++i)
    if (processes[i]->running()) result[i] = memory_of(tree_of(processes[i]->pid()));
  return result;
}

std::string load_average() {
  std::string text = read_file("/proc/loadavg");
  std::istringstream fields(text);
  std::string one, five, fifteen;
  fields >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The path of an installed program found on PATH; empty when there is none.
std::filesystem::path find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const auto candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto number = [&]() -> std::optional<int> {
      if (i + 1 >= argc) return std::nullopt;
      return std::atoi(argv[++i]);
    };
    if (arg == "--runs") {
      options.runs = std::max(1, number().value_or(0));
    } else if (arg == "--settle") {
      options.settle_seconds = std::max(0, number().value_or(0));
    } else if (arg == "--idle") {
      options.idle_seconds = std::max(1, number().value_or(0));
    } else if (arg == "--windows") {
      options.idle_windows = std::max(1, number().value_or(0));
    } else if (arg == "--peers") {
      options.peers = true;
    } else if (arg == "--bridge-calls") {
      options.bridge_calls = std::max(kBridgeWarmUp + 100, number().value_or(0));
    } else if (arg == "--hidden") {
      options.hidden_minutes = std::max(0, number().value_or(0));
    } else if (arg == "--stderr" && i + 1 < argc) {
      options.stderr_dir = argv[++i];
    } else if (arg == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2) return std::nullopt;
    } else if (const auto eq = arg.find('='); eq != std::string::npos && !arg.starts_with("--")) {
      options.programs.push_back({.name = arg.substr(0, eq), .path = arg.substr(eq + 1), .kind = Kind::shell});
    } else {
      return std::nullopt;
    }
  }
  if (options.programs.empty()) return std::nullopt;
  if (options.peers) {
    const Program peers[] = {{.name = "epiphany", .path = "epiphany", .kind = Kind::epiphany},
                             {.name = "chromium", .path = "chromium", .kind = Kind::chromium}};
    for (const auto& peer : peers) {
      if (!find_program(peer.path).empty()) {
        options.programs.push_back(peer);
      } else {
        std::fprintf(stderr, "%s is not installed: left out\n", peer.path.c_str());
      }
    }
  }
  options.programs.push_back({.name = "surf", .path = "surf", .kind = Kind::surf});
  return options;
}

// A table row: one figure per program, then the ratios of each program to surf (the last)
// and, with two or more shells, of each shell to the last shell (the baseline).
struct Table {
  const std::vector<Program>& programs;

  std::size_t surf() const { return programs.size() - 1; }
  std::size_t shells() const {
    return static_cast<std::size_t>(std::ranges::count_if(programs, &Program::shell));
  }

  void header(const char* first) const {
    std::printf("%-50s", first);
    for (const auto& p : programs) std::printf(" %10.10s", p.name.c_str());
    for (std::size_t i = 0; i < surf(); ++i) std::printf(" %10s", (programs[i].name.substr(0, 5) + "/surf").c_str());
    for (std::size_t i = 0; i + 1 < shells(); ++i)
      std::printf(" %10s", (programs[i].name.substr(0, 4) + "/" + programs[shells() - 1].name.substr(0, 5)).c_str());
    std::printf("\n");
  }

  void row(const char* label, const std::vector<std::optional<double>>& values, const char* format = "%10.1f") const {
    std::printf("%-50s", label);
    for (const auto& v : values) {
      if (v) {
        std::printf(" ");
        std::printf(format, *v);
      } else {
        std::printf(" %10s", "-");
      }
    }
    const auto ratio = [&](std::size_t a, std::size_t b) {
      if (values[a] && values[b] && *values[b] != 0) {
        std::printf(" %10.2f", *values[a] / *values[b]);
      } else {
        std::printf(" %10s", "-");
      }
    };
    for (std::size_t i = 0; i < surf(); ++i) ratio(i, surf());
    for (std::size_t i = 0; i + 1 < shells(); ++i) ratio(i, shells() - 1);
    std::printf("\n");
  }
};

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = parse_options(argc, argv);
  if (!parsed) {
    std::cerr << "usage: bench_startup [--runs N] [--settle S] [--idle S] [--windows N] [--peers] "
                 "[--bridge-calls N] [--hidden M] [--size WxH] name=program...\n";
    return 2;
  }
  const Options& options = *parsed;
  const auto& programs = options.programs;
  const std::string load_before = load_average();

  std::vector<std::vector<Sample>> samples(programs.size());
  for (int run = 0; run < options.runs; ++run)
    for (std::size_t i = 0; i < programs.size(); ++i) {
      auto sample = measure(programs[i], options);
      // A run lost to a machine too busy to load the page within the time-out counts for
      // nothing; the figures are the medians of the runs that completed.
      if (!sample) continue;
      std::fprintf(stderr, "run %d %-10s %6.0f ms  PSS %6.1f MiB  once %6.1f MiB  %zu processes  UI wake-ups/s %.2f\n",
                   run + 1, programs[i].name.c_str(), sample->load_ms, sample->memory.pss_mib,
                   sample->memory.once_mib, sample->processes, sample->wakeups.mean(&Wakeups::ui_main) + sample->wakeups.mean(&Wakeups::ui_others));
      samples[i].push_back(std::move(*sample));
    }

  std::vector<std::optional<Memory>> hidden(programs.size());
  if (options.hidden_minutes > 0) {
    // The shells come first in `programs`.
    std::vector<Program> shells;
    std::ranges::copy_if(programs, std::back_inserter(shells), &Program::shell);
    auto memories = hidden_memory(shells, options.hidden_minutes);
    std::ranges::copy(memories, hidden.begin());
  }

  // The median of one figure over each program's runs; nothing where no run had it.
  const auto figure = [&](auto get) {
    std::vector<std::optional<double>> values;
    for (const auto& runs : samples) {
      std::vector<double> seen;
      for (const auto& sample : runs)
        if (std::optional<double> v = get(sample)) seen.push_back(*v);
      values.push_back(seen.empty() ? std::nullopt : std::optional<double>(median(seen)));
    }
    return values;
  };

  for (std::size_t i = 0; i < programs.size(); ++i)
    if (samples[i].empty()) {
      std::fprintf(stderr, "%s: no run completed\n", programs[i].name.c_str());
      return 1;
    }
  std::printf("Medians of %d interleaved runs; load average %s before, %s after (%u cores)\n", options.runs,
              load_before.c_str(), load_average().c_str(), std::thread::hardware_concurrency());
  std::printf("idle wake-ups: %d windows of %d s from %d s after the load event\n", options.idle_windows,
              options.idle_seconds, options.settle_seconds);
  std::printf("window and completed runs: ");
  for (std::size_t i = 0; i < programs.size(); ++i)
    std::printf("%s%s %s (%zu runs)", i ? ", " : "", programs[i].name.c_str(), samples[i].back().window_size.c_str(),
                samples[i].size());
  std::printf("\n\n");

  const Table table{programs};
  table.header("figure");
  table.row("exec → load event (ms)", figure([](const Sample& s) { return std::optional(s.load_ms); }));
  table.row("PSS after load, sum (MiB)", figure([](const Sample& s) { return std::optional(s.memory.pss_mib); }));
  table.row("memory after load, each page once (MiB)", figure([](const Sample& s) {
              return s.memory.once_mib < 0 ? std::nullopt : std::optional(s.memory.once_mib);
            }));
  table.row("processes", figure([](const Sample& s) { return std::optional(double(s.processes)); }), "%10.0f");
  const auto idle = [&](double Wakeups::*field) {
    return figure([field](const Sample& s) { return std::optional(s.wakeups.mean(field)); });
  };
  table.row("UI wake-ups/s, main thread (window shown, idle)", idle(&Wakeups::ui_main), "%10.2f");
  table.row("UI wake-ups/s, other threads", idle(&Wakeups::ui_others), "%10.2f");
  table.row("UI wake-ups/s, busiest idle window",
            figure([](const Sample& s) { return std::optional(s.wakeups.busiest_ui()); }), "%10.2f");
  table.row("web processes wake-ups/s", idle(&Wakeups::web), "%10.2f");
  table.row("network process wake-ups/s", idle(&Wakeups::network), "%10.2f");
  table.row("bridge invoke → resolved, median (ms)", figure([](const Sample& s) { return s.bridge_median_ms; }),
            "%10.3f");
  table.row("bridge invoke → resolved, p99 (ms)", figure([](const Sample& s) { return s.bridge_p99_ms; }), "%10.3f");
  table.row("second launch → window forward (ms)", figure([](const Sample& s) { return s.forward_ms; }));
  if (options.hidden_minutes > 0) {
    std::vector<std::optional<double>> once, pss;
    for (const auto& memory : hidden) {
      once.push_back(memory && memory->once_mib >= 0 ? std::optional(memory->once_mib) : std::nullopt);
      pss.push_back(memory ? std::optional(memory->pss_mib) : std::nullopt);
    }
    // surf is never hidden: its column holds its memory after load, the target's reference.
    once.back() = figure([](const Sample& s) { return std::optional(s.memory.once_mib); }).back();
    pss.back() = figure([](const Sample& s) { return std::optional(s.memory.pss_mib); }).back();
    const std::string minutes = std::to_string(options.hidden_minutes);
    table.row(("memory hidden " + minutes + " min, each page once (MiB)").c_str(), once);
    table.row(("PSS hidden " + minutes + " min, sum (MiB)").c_str(), pss);
  }

  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::printf("\nPSS by process, %s (MiB, median over runs):\n", programs[i].name.c_str());
    std::map<std::string, std::vector<double>> by_role;
    for (const auto& sample : samples[i])
      for (const auto& [role, mib] : sample.memory.by_process) by_role[role].push_back(mib);
    for (const auto& [role, values] : by_role)
      std::printf("  %-28s %7.1f%s\n", role.c_str(), median(values),
                  values.size() < samples[i].size() ? "  (not in every run)" : "");
  }
  for (std::size_t i = 0; i < hidden.size(); ++i) {
    if (!hidden[i]) continue;
    std::printf("\nPSS by process, %s, hidden %d min (MiB, one run):\n", programs[i].name.c_str(),
                options.hidden_minutes);
    for (const auto& [role, mib] : hidden[i]->by_process) std::printf("  %-28s %7.1f\n", role.c_str(), mib);
  }
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::printf("\nUI process threads that woke, %s, last run (wake-ups in each %d s window):\n",
                programs[i].name.c_str(), options.idle_seconds);
    // Thread name → wake-ups per window, in window order.
    std::map<std::string, std::vector<unsigned long long>> by_thread;
    const auto& windows = samples[i].back().wakeups.windows;
    for (std::size_t w = 0; w < windows.size(); ++w)
      for (const auto& thread : windows[w].ui_threads) {
        auto& counts = by_thread[thread.name];
        counts.resize(windows.size());
        counts[w] += thread.wakeups;
      }
    for (const auto& [name, counts] : by_thread) {
      if (std::ranges::all_of(counts, [](auto n) { return n == 0; })) continue;
      std::printf("  %-24s", name.c_str());
      for (auto n : counts) std::printf(" %6llu", n);
      std::printf("\n");
    }
  }
  return 0;
}
