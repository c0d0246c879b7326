// From the page's setBadge call to the tray's NewIcon signal seen by a watcher on the bus:
// the real program in a private session, a watcher of our own standing in for the panel.
// The page stamps each call with its clock (performance.timeOrigin + performance.now(),
// milliseconds since the epoch); the watcher stamps each signal with the system clock.
// Each call changes the count, so each yields one NewIcon; they are paired in order.
//
//   build/bench/tray/bench_tray [calls] [direct|page|bus] [PROGRAM]
//   (default 400 calls, one every 10 ms, through the page, of the e2e build)
//
// `direct` calls the bridge's set_badge with an empty image instead of setBadge, leaving
// out the page's drawing of the badge image: the part of the time the program spends.
// `bus` leaves the program out: the benchmark itself sends NewIcon on a connection of its
// own at the same pace, which is what the bus and the watcher alone take (the floor under
// the other two).
//
// Prints the median, the 99th percentile and the maximum in milliseconds, and the
// engine's clock resolution as seen from the page.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/http_server.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"
#include "support/watcher_double.hpp"

using namespace velmora::test;

namespace {

double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::ranges::sort(samples);
  auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

std::string page(int calls, bool direct) {
  return R"(<!doctype html><body><script>
addEventListener('load', async () => {
  await new Promise(r => setTimeout(r, 2000));
  const stamps = [];
  let resolution = Infinity;
  for (let i = 0; i < 100; ++i) {
    const a = performance.now(); let b = a;
    while (b === a) b = performance.now();
    resolution = Math.min(resolution, b - a);
  }
  for (let i = 1; i <= )" +
         std::to_string(calls) + R"(; ++i) {
    stamps.push(performance.timeOrigin + performance.now());
    )" + std::string(direct ? "window.velmoraHost.invoke('set_badge', {count: i % 2 ? 3 : 5, image: ''})"
                             : "window.velmoraDesktop.setBadge(i % 2 ? 3 : 5)") + R"(;
    await new Promise(r => setTimeout(r, 10));
  }
  await fetch('/stamps?resolution=' + resolution, {method: 'POST', body: stamps.join(',')});
});
</script></body>)";
}

// Milliseconds since the epoch, as the page's performance.timeOrigin + performance.now().
double epoch_ms(std::chrono::system_clock::time_point at) {
  return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

void report(const char* what, std::vector<double> latencies, const std::string& resolution) {
  std::printf("%s over %zu calls: median %.3f ms, p99 %.3f ms, max %.3f ms (clock resolution %s ms)\n", what,
              latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.99),
              *std::ranges::max_element(latencies), resolution.c_str());
}

// NewIcon from a connection of the benchmark's own, one every 10 ms, each stamped just
// before it is sent.
int bus_floor(int calls) {
  Session session;
  WatcherDouble watcher(session.bus_address());
  watcher.start();
  BusThread sender(session.bus_address(), "the sender");
  std::vector<double> stamps;
  for (int i = 0; i < calls; ++i) {
    stamps.push_back(epoch_ms(std::chrono::system_clock::now()));
    g_dbus_connection_emit_signal(sender.connection(), nullptr, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                  "NewIcon", nullptr, nullptr);
    std::this_thread::sleep_for(10ms);
  }
  if (!watcher.wait(5s, [&] { return watcher.signal_times("NewIcon").size() >= stamps.size(); })) {
    std::fprintf(stderr, "%zu signals sent but %zu seen\n", stamps.size(), watcher.signal_times("NewIcon").size());
    return 1;
  }
  std::vector<double> latencies;
  const auto icons = watcher.signal_times("NewIcon");
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    latencies.push_back(epoch_ms(icons[i]) - stamps[i]);
  }
  report("emit -> NewIcon (bus and watcher alone)", latencies, "0.001");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::stoi(argv[1]) : 400;
  const std::string mode = argc > 2 ? argv[2] : "page";
  if (mode == "bus") return bus_floor(calls);
  const bool direct = mode == "direct";
  const std::string program = argc > 3 ? argv[3] : VELMORA_E2E_PROGRAM;
  PortLock port_lock(VELMORA_E2E_PORT);
  HttpServer server(VELMORA_E2E_PORT);
  // Cross-origin isolated, so that the page's clock counts in microseconds, not whole
  // milliseconds (the target is 2 ms).
  server.respond("/", 200, page(calls, direct), "text/html; charset=utf-8",
                 {{"Cross-Origin-Opener-Policy", "same-origin"}, {"Cross-Origin-Embedder-Policy", "require-corp"}});
  Session session;
  WatcherDouble watcher(session.bus_address());
  watcher.start();
  // Shown: a hidden page's timers are throttled.
  auto& app = session.launch(program);
  if (!watcher.wait(60s, [&] { return !watcher.registrations().empty(); })) {
    std::fprintf(stderr, "the tray item never registered: %s\n", app.stderr_text().c_str());
    return 1;
  }
  auto posted = server.wait_for([](const RecordedRequest& r) { return r.path == "/stamps"; },
                                std::chrono::seconds(60 + calls / 20));
  if (!posted) {
    std::fprintf(stderr, "the page never finished\n");
    return 1;
  }
  // The last signals may still be on their way.
  watcher.wait(5s, [&] { return watcher.signal_times("NewIcon").size() >= static_cast<std::size_t>(calls); });

  std::vector<double> stamps;
  std::stringstream in(posted->body);
  for (std::string token; std::getline(in, token, ',');) stamps.push_back(std::stod(token));
  auto icons = watcher.signal_times("NewIcon");
  // The page load's own badge reset comes first: pair from the end.
  if (icons.size() < stamps.size()) {
    std::fprintf(stderr, "%zu calls but %zu NewIcon signals\n", stamps.size(), icons.size());
    return 1;
  }
  icons.erase(icons.begin(), icons.end() - static_cast<std::ptrdiff_t>(stamps.size()));
  std::vector<double> latencies;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    latencies.push_back(epoch_ms(icons[i]) - stamps[i]);
  }
  report(direct ? "set_badge -> NewIcon" : "setBadge -> NewIcon", std::move(latencies), posted->param("resolution"));
  return 0;
}
