// Round trip of the page bridge: a page awaits `velmoraHost.invoke('tick')` in a loop,
// and the host answers each call at once. The time between two consecutive calls
// reaching the host is one whole round trip: the answer travels to the web process,
// resolves the page's promise, and the page's next call travels back.
//
// Reports the median, the 90th and 99th percentiles and how many calls took over 1 ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "harness/http_server.hpp"
#include "script_bridge/bridge_view.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::ranges::sort(samples);
  auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

void BM_BridgeRoundTrip(benchmark::State& state) {
  velmora::test::HttpServer app;
  app.page("/", R"(<!doctype html><script>
      (async () => { while (await velmoraHost.invoke('tick') === true) {} })();
    </script>)");
  std::size_t ticks = 0;
  Clock::time_point last_tick{};
  std::vector<double> intervals_us;
  bool running = true;
  velmora::test::BridgeView view(
      {.app_scheme = "http", .app_host = "127.0.0.1", .client_secret = {}, .directory = {}},
      [&](const velmora::test::ObservedCall&, velmora::host::BridgeReply reply) {
        auto now = Clock::now();
        if (ticks > 0) intervals_us.push_back(std::chrono::duration<double, std::micro>(now - last_tick).count());
        last_tick = now;
        ++ticks;
        reply.resolve(running);
      });
  view.load(app.origin() + "/");
  // Warm up: the page's first calls include its start and the JIT's.
  if (!view.run_until([&] { return ticks >= 500; })) {
    state.SkipWithError("the page's calls never arrived");
    return;
  }
  intervals_us.clear();
  for (auto _ : state) {
    const std::size_t target = ticks + 1;
    view.run_until([&] { return ticks >= target; });
    state.SetIterationTime(intervals_us.empty() ? 0 : intervals_us.back() / 1e6);
  }
  state.counters["median_us"] = percentile(intervals_us, 0.5);
  state.counters["p90_us"] = percentile(intervals_us, 0.90);
  state.counters["p99_us"] = percentile(intervals_us, 0.99);
  state.counters["over_1ms"] = static_cast<double>(std::ranges::count_if(intervals_us, [](double t) { return t > 1000; }));
  state.counters["calls"] = static_cast<double>(intervals_us.size());
  // Let the page's loop end before the view goes.
  running = false;
  view.run_until([&] { return false; }, std::chrono::milliseconds(50));
}
BENCHMARK(BM_BridgeRoundTrip)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
