// CPU time of composing the tray icon (decoding the icon's PNG, and with unread messages
// the scaling and the dot), and of the kept copy a badge change takes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "core/badge.hpp"

namespace {

void BM_ComposeTrayIcon(benchmark::State& state) {
  const bool unread = state.range(0) != 0;
  const std::string_view png = velmora::badge::kTrayPng;
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  for (auto _ : state) benchmark::DoNotOptimize(velmora::badge::compose_tray_icon(bytes, unread));
}
BENCHMARK(BM_ComposeTrayIcon)->Arg(0)->Arg(1)->ArgName("unread");

void BM_TrayIconImage(benchmark::State& state) {
  const bool unread = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(velmora::badge::tray_icon_image(unread));
}
BENCHMARK(BM_TrayIconImage)->Arg(0)->Arg(1)->ArgName("unread");

}  // namespace

BENCHMARK_MAIN();
