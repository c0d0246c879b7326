// Start-up cost of the shell next to a minimal WebKitGTK browser (surf) on the same local
// page: time from exec to the page's load event, and the proportional set size of the
// whole process tree (UI, web, network and sandbox helper processes) once it has loaded.
//
// Usage: bench_startup <shell program> [runs]
// The shell program must be built with its application address on the e2e port (the
// velmora-e2e variant), where this program's server answers.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/http_server.hpp"
#include "harness/process.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"

namespace {

using namespace velmora::test;
using namespace std::chrono_literals;

// Light enough to load fast, real enough to need layout, script and a font.
constexpr const char* kPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Start-up page</title>
<style>body { font: 15px sans-serif; margin: 24px; background: #f0f1f3; }</style>
</head><body>
<h1>Start-up page</h1>
<p>A local page loaded by both programs; its load event calls back to the server.</p>
<script>addEventListener('load', () => navigator.sendBeacon('/loaded', 'x'));</script>
</body></html>
)";

// Settling time after the load event before memory is read: the web process finishes
// its first paint and the network process its cache writes.
constexpr auto kSettle = 1s;

long pss_kib(pid_t pid) {
  std::istringstream rollup(read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string line;
  while (std::getline(rollup, line))
    if (line.starts_with("Pss:")) return std::stol(line.substr(4));
  return 0;
}

struct Sample {
  double seconds = 0;
  double pss_mib = 0;
  std::size_t processes = 0;
  std::string breakdown;  // "name pss" per process, MiB
};

std::string process_name(pid_t pid) {
  std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::optional<Sample> measure(const std::string& program, std::vector<std::string> args) {
  const PortLock lock(VELMORA_E2E_PORT);
  HttpServer server(VELMORA_E2E_PORT);
  server.page("/", kPage);
  Session session;
  const auto start = std::chrono::steady_clock::now();
  auto& process = session.launch(program, std::move(args));
  const auto loaded = server.wait_for(
      [](const RecordedRequest& r) { return r.method == "POST" && r.path == "/loaded"; }, 60s);
  if (!loaded) {
    std::cerr << program << ": the page never reported its load\n" << process.stderr_text();
    return std::nullopt;
  }
  std::this_thread::sleep_for(kSettle);
  auto tree = descendants(process.pid());
  tree.push_back(process.pid());
  long total_kib = 0;
  std::string breakdown;
  for (pid_t pid : tree) {
    const long kib = pss_kib(pid);
    total_kib += kib;
    char line[96];
    std::snprintf(line, sizeof line, "  %-18s %7.1f\n", process_name(pid).c_str(), kib / 1024.0);
    breakdown += line;
  }
  return Sample{.seconds = std::chrono::duration<double>(loaded->received - start).count(),
                .pss_mib = static_cast<double>(total_kib) / 1024.0,
                .processes = tree.size(),
                .breakdown = breakdown};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench_startup <shell program> [runs]\n";
    return 2;
  }
  const std::string shell = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string page = "http://127.0.0.1:" + std::to_string(VELMORA_E2E_PORT) + "/";

  struct Series {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::vector<double> seconds{};
    std::vector<double> pss{};
    std::size_t processes = 0;
    std::string breakdown{};
  };
  std::vector<Series> series{{.name = "velmora", .program = shell, .args = {}},
                             {.name = "surf", .program = "surf", .args = {page}}};
  // Alternate the programs so that a slow phase of the machine hits both alike.
  for (int run = 0; run < runs; ++run)
    for (auto& s : series) {
      const auto sample = measure(s.program, s.args);
      if (!sample) return 1;
      s.seconds.push_back(sample->seconds);
      s.pss.push_back(sample->pss_mib);
      s.processes = sample->processes;
      s.breakdown = sample->breakdown;
      std::fprintf(stderr, "run %d %-8s %.3f s  %.1f MiB  %zu processes\n", run + 1,
                   s.name.c_str(), sample->seconds, sample->pss_mib, sample->processes);
    }

  std::printf("median of %d runs        exec → load (s)   PSS after load (MiB)   processes\n",
              runs);
  for (const auto& s : series)
    std::printf("%-24s %15.3f   %20.1f   %9zu\n", s.name.c_str(), median(s.seconds),
                median(s.pss), s.processes);
  std::printf("%-24s %15.2f   %20.2f\n", "ratio velmora / surf",
              median(series[0].seconds) / median(series[1].seconds),
              median(series[0].pss) / median(series[1].pss));
  for (const auto& s : series)
    std::printf("\nPSS by process, last run of %s (MiB):\n%s", s.name.c_str(), s.breakdown.c_str());
  return 0;
}
