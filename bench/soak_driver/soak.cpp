// A long day of the program: the application page idles for the first part of the run,
// then a script in the page drives it (the unread badge every 5 s, the theme every 20 s, a
// call set and cleared every 30 s, a message list that grows and is trimmed as a chat's
// does) while this program hides the window through the window manager's close and shows
// it again by launching a second copy, once a minute. Every minute it prints the
// proportional set size of the whole process tree (UI, web, network and sandbox helpers)
// and the wake-ups per second (context switches of every thread) of the tree and of the UI
// process, naming the UI process's busiest threads.
//
// Usage: bench_soak <soak program> [minutes]   (default 60; idle for the first sixth, at
// least one minute)

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/http_server.hpp"
#include "harness/process.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"
#include "support/watcher_double.hpp"

namespace {

using namespace velmora::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Idle until the moment /plan names (milliseconds since the epoch), with no timer running
// before then but the one that ends the idle part; then the driving script.
constexpr const char* kAppPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Application</title>
<style>
  body { margin: 0; font: 14px sans-serif; display: flex; height: 100vh; }
  nav { width: 240px; background: #eef0f3; overflow: auto; }
  main { flex: 1; overflow: auto; padding: 8px 16px; }
  .dark body { background: #1c1c1f; color: #eee; } .dark nav { background: #26262a; }
  .message { padding: 6px 0; border-bottom: 1px solid rgba(128,128,128,.2); }
</style></head>
<body><nav id="rooms"></nav><main id="messages"></main>
<script>
const rooms = document.getElementById('rooms');
for (let i = 0; i < 40; ++i) {
  const room = document.createElement('div');
  room.className = 'message';
  room.textContent = 'Room ' + (i + 1);
  rooms.append(room);
}
const messages = document.getElementById('messages');
let sent = 0;
function post() {
  const message = document.createElement('div');
  message.className = 'message';
  message.textContent = 'Message ' + (++sent) + ': ' + 'lorem ipsum dolor sit amet '.repeat(1 + sent % 5);
  messages.append(message);
  while (messages.childElementCount > 200) messages.firstElementChild.remove();
  message.scrollIntoView();
}
for (let i = 0; i < 200; ++i) post();
function drive() {
  navigator.sendBeacon('/driving');
  let tick = 0;
  setInterval(() => {
    tick += 1;
    post();
    window.velmoraDesktop?.setBadge(tick % 7);
    if (tick % 4 === 0) document.documentElement.classList.toggle('dark');
    if (tick % 6 === 0) window.velmoraDesktop?.setInCall(tick % 12 === 0);
  }, 5000);
}
fetch('/plan', { cache: 'no-store' }).then(r => r.json()).then(plan => {
  navigator.sendBeacon('/ready');
  setTimeout(drive, Math.max(0, plan.driveAt - Date.now()));
});
</script></body></html>
)";

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

long pss_kib(pid_t pid) {
  std::istringstream rollup(slurp("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(rollup, line);)
    if (line.starts_with("Pss:")) return std::stol(line.substr(4));
  return 0;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Context switches of one thread so far: each one is the thread going to sleep or being
// put off the CPU, so their rate bounds how often it wakes.
long switches(const std::string& task_dir) {
  std::istringstream status(slurp(task_dir + "/status"));
  long total = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:")) {
      total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// Per thread of `pid`: "comm/tid" → context switches.
std::map<std::string, long> thread_switches(pid_t pid) {
  std::map<std::string, long> out;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return out;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + entry->d_name;
    out[trimmed(slurp(task + "/comm")) + "/" + entry->d_name] = switches(task);
  }
  closedir(dir);
  return out;
}

struct Sample {
  Clock::time_point at;
  long tree_pss_kib = 0;
  std::map<std::string, long> tree_pss_by_name{};  // process name → KiB
  std::size_t processes = 0;
  std::map<pid_t, std::map<std::string, long>> threads_by_process{};
  std::map<std::string, long> ui_threads{};
};

std::string comm(pid_t pid) { return trimmed(slurp("/proc/" + std::to_string(pid) + "/comm")); }

Sample sample(pid_t ui) {
  Sample s;
  s.at = Clock::now();
  auto tree = descendants(ui);
  tree.push_back(ui);
  s.processes = tree.size();
  for (pid_t pid : tree) {
    const long kib = pss_kib(pid);
    s.tree_pss_kib += kib;
    s.tree_pss_by_name[comm(pid)] += kib;
    s.threads_by_process[pid] = thread_switches(pid);
  }
  s.ui_threads = s.threads_by_process[ui];
  return s;
}

double rate(long before, long after, double seconds) { return seconds > 0 ? (after - before) / seconds : 0; }

// Context switches between two samples of a set of threads: a thread that started since
// counts from zero, one that ended is not counted.
long switches_between(const std::map<std::string, long>& before, const std::map<std::string, long>& after) {
  long total = 0;
  for (const auto& [name, count] : after) {
    const auto old = before.find(name);
    total += count - (old == before.end() ? 0 : old->second);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_soak <soak program> [minutes]\n";
    return 2;
  }
  const std::string program = argv[1];
  const int minutes = argc > 2 ? std::max(2, std::atoi(argv[2])) : 60;
  const int idle_minutes = std::max(1, minutes / 6);

  const PortLock lock(VELMORA_SOAK_PORT);
  HttpServer server(VELMORA_SOAK_PORT);
  server.page("/", kAppPage);
  Session session;
  // A panel on the session's bus: closing the window hides it to the tray.
  WatcherDouble watcher(session.bus_address());
  watcher.start();

  const auto drive_at = std::chrono::system_clock::now() + std::chrono::minutes(idle_minutes);
  server.page("/plan",
              "{\"driveAt\": " +
                  std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(drive_at.time_since_epoch()).count()) +
                  "}",
              "application/json");
  auto& app = session.launch(program);
  if (!server.wait_for_path("/ready", 120s)) {
    std::cerr << "the page never loaded\n" << app.stderr_text();
    return 1;
  }
  auto window = session.wait_for_window(app, "Velmora", Mapped::yes, 60s);
  if (!window) {
    std::cerr << "no window\n";
    return 1;
  }
  std::printf("soak: %d minutes, idle for the first %d; %s\n", minutes, idle_minutes, program.c_str());
  std::printf("%6s %-6s %9s %9s %9s %9s %5s %10s %10s  %s\n", "minute", "phase", "tree_MiB", "ui_MiB", "web_MiB",
              "net_MiB", "procs", "tree_wk/s", "ui_wk/s", "busiest UI threads (wake-ups/s)");
  std::fflush(stdout);

  const auto start = Clock::now();
  Sample previous = sample(app.pid());
  std::vector<double> tree_mib;
  for (int minute = 1; minute <= minutes; ++minute) {
    const auto minute_end = start + std::chrono::minutes(minute);
    const bool driving = minute > idle_minutes;
    if (driving) {
      // Hidden through the window manager's close for half of the minute, then shown by a
      // second launch, which hands over to the running copy.
      session.display().xdotool({"windowactivate", "--sync", std::to_string(window->id)});
      session.display().xdotool({"key", "alt+F4"});
      std::this_thread::sleep_until(minute_end - 30s);
      session.launch(program).wait_exit(30s);
      if (auto shown = session.wait_for_window(app, "Velmora", Mapped::yes, 20s)) window = shown;
    }
    std::this_thread::sleep_until(minute_end);
    if (!app.running()) {
      std::cerr << "the program ended at minute " << minute << "\n" << app.stderr_text();
      return 1;
    }
    const Sample now = sample(app.pid());
    const double seconds = std::chrono::duration<double>(now.at - previous.at).count();
    long tree_switches = 0;
    for (const auto& [pid, threads] : now.threads_by_process) {
      const auto old = previous.threads_by_process.find(pid);
      tree_switches += old == previous.threads_by_process.end() ? switches_between({}, threads)
                                                                : switches_between(old->second, threads);
    }
    const long ui_switches = switches_between(previous.ui_threads, now.ui_threads);
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& [name, count] : now.ui_threads) {
      const auto old = previous.ui_threads.find(name);
      threads.emplace_back(rate(old == previous.ui_threads.end() ? 0 : old->second, count, seconds), name);
    }
    std::sort(threads.rbegin(), threads.rend());
    std::string busiest;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, threads.size()); ++i) {
      char part[64];
      std::snprintf(part, sizeof part, "%s%s %.2f", i ? ", " : "", threads[i].second.c_str(), threads[i].first);
      busiest += part;
    }
    const auto mib = [&](const char* name) {
      const auto it = now.tree_pss_by_name.find(name);
      return it == now.tree_pss_by_name.end() ? 0.0 : it->second / 1024.0;
    };
    tree_mib.push_back(now.tree_pss_kib / 1024.0);
    std::printf("%6d %-6s %9.1f %9.1f %9.1f %9.1f %5zu %10.2f %10.2f  %s\n", minute, driving ? "driven" : "idle",
                now.tree_pss_kib / 1024.0, mib(comm(app.pid()).c_str()), mib("WebKitWebProces"),
                mib("WebKitNetworkPr"), now.processes, rate(0, tree_switches, seconds),
                rate(0, ui_switches, seconds), busiest.c_str());
    std::fflush(stdout);
    previous = now;
  }
  const bool driven_pages = server.wait_for_path("/driving", 1s).has_value();
  if (tree_mib.size() > 10) {
    const double base = tree_mib[9];
    const double peak = *std::max_element(tree_mib.begin() + 10, tree_mib.end());
    std::printf("after minute 10: %.1f MiB at minute 10, peak %.1f MiB later (%+.1f %%), %.1f MiB at the end\n",
                base, peak, (peak / base - 1) * 100, tree_mib.back());
  }
  std::printf("the page %s its driving script\n", driven_pages ? "ran" : "never started");
  return driven_pages ? 0 : 1;
}
