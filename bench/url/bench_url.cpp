// URL parsing throughput over the web-platform-tests inputs (testdata/url/urltestdata.json):
// every case, failures included, each parsed against its base when it has one. The bases
// are parsed once beforehand. items_per_second is URLs parsed per second.
//
//   <build>/bench/url/bench_url --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/url.hpp"

namespace {

struct Case {
  std::string input;
  std::optional<velmora::url::Url> base;
};

const std::vector<Case>& wpt_cases() {
  static const std::vector<Case> cases = [] {
    std::ifstream in(std::filesystem::path(VELMORA_TESTDATA_DIR) / "url" / "urltestdata.json");
    const auto data = nlohmann::json::parse(in);
    std::vector<Case> out;
    for (const auto& test : data) {
      if (!test.is_object()) continue;
      Case c{test["input"].get<std::string>(), std::nullopt};
      if (!test["base"].is_null()) c.base = velmora::url::parse(test["base"].get<std::string>());
      out.push_back(std::move(c));
    }
    return out;
  }();
  return cases;
}

void BM_ParseWptInputs(benchmark::State& state) {
  const auto& cases = wpt_cases();
  for (auto _ : state) {
    for (const auto& c : cases) {
      auto url = velmora::url::parse(c.input, c.base ? &*c.base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cases.size()));
}
BENCHMARK(BM_ParseWptInputs);

// Parsing and serialising back, as a caller that normalises a URL does.
void BM_ParseAndSerializeWptInputs(benchmark::State& state) {
  const auto& cases = wpt_cases();
  for (auto _ : state) {
    for (const auto& c : cases) {
      auto url = velmora::url::parse(c.input, c.base ? &*c.base : nullptr);
      if (url) {
        auto href = velmora::url::serialize(*url);
        benchmark::DoNotOptimize(href);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cases.size()));
}
BENCHMARK(BM_ParseAndSerializeWptInputs);

}  // namespace

BENCHMARK_MAIN();
