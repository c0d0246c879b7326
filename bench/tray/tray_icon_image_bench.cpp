// CPU time of composing the tray icon: decoding the built-in PNG, and with unread messages
// the scaling and the dot.

#include <benchmark/benchmark.h>

#include "core/badge_image.hpp"

namespace {

void BM_TrayIconImage(benchmark::State& state) {
  const bool unread = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(velmora::badge::tray_icon_image(unread));
}
BENCHMARK(BM_TrayIconImage)->Arg(0)->Arg(1)->ArgName("unread");

}  // namespace

BENCHMARK_MAIN();
