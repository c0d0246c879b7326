// bench_update_flow [SIZE_MB] [IDLE_SECONDS]
//
// Runs the program with a built-in update feed on 127.0.0.1 that offers a signed installer
// of SIZE_MB megabytes. The application page reports a call at once, so the update is
// downloaded and verified but neither installed nor offered, and the program stays up.
// Prints the program's resident memory before the download, its peak (VmHWM) once the
// updater is back in its wait, and how often the updater thread was woken over
// IDLE_SECONDS of idle afterwards (the target is none).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "core/base64.hpp"
#include "core/update_endpoint.hpp"
#include "harness/http_server.hpp"
#include "harness/session.hpp"
#include "harness/threads.hpp"
#include "harness/wait.hpp"
#include "support/tls_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::test;

constexpr const char* kCallPage = R"(<!doctype html><body><script>
addEventListener('load', async () => {
  await window.velmoraDesktop.setInCall(true);
  navigator.sendBeacon('/in-call');
});
</script></body>)";

// A field of /proc/<pid>/status in KiB.
long status_kib(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key + ":")) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}


int give_up(const std::string& why) {
  std::cerr << "bench_update_flow: " << why << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const long size_mb = argc > 1 ? std::atol(argv[1]) : 200;
  const long idle_seconds = argc > 2 ? std::atol(argv[2]) : 60;

  const fs::path dir = velmora::testing::make_temp_dir("velmora-bench-update");
  const auto pki = velmora::testing::make_test_pki(dir);
  if (auto error = velmora::testing::trust_test_ca(pki.ca_cert); !error.empty()) return give_up(error);

  // A shell script that would only exit, padded with random bytes to the size asked for.
  const fs::path root = dir / "www";
  fs::create_directories(root / "feed");
  fs::create_directories(root / "files");
  const fs::path installer = root / "files/Velmora.run";
  {
    std::ofstream out(installer, std::ios::binary);
    out << "#!/bin/sh\nexit 0\n";
    std::mt19937_64 random(42);
    std::string block(1 << 20, '\0');
    for (long i = 0; i < size_mb; ++i) {
      for (auto& c : block) c = static_cast<char>(random());
      out << block;
    }
  }
  velmora::testing::run_command("minisign -S -s '" + std::string(VELMORA_E2E_UPDATE_KEY) + "' -m '" +
                                installer.string() + "' -t 'timestamp:1\tversion:2.0.3' 2>&1");
  const std::string signature = base64::encode(read_file(installer.string() + ".minisig"));
  std::ofstream(root / "feed/latest.json")
      << R"({"version": "2.0.3", "platforms": {"linux-)" << update::this_build_platform("run").arch
      << R"(-run": {"url": "https://127.0.0.1:)" << VELMORA_E2E_UPDATE_PORT << R"(/files/Velmora.run", "signature": ")"
      << signature << R"("}}})";
  std::ofstream(installer.string() + ".hold");

  // The lock on the application's port also covers the feed's: the update tests hold it
  // around both.
  PortLock port_lock(VELMORA_E2E_PORT);
  velmora::testing::TestServer feed(root, pki.server_cert, pki.server_key, VELMORA_E2E_UPDATE_PORT);
  HttpServer app(VELMORA_E2E_PORT);
  app.page("/", kCallPage);
  Session session;
  Process& program = session.launch(VELMORA_E2E_UPDATE_PROGRAM);

  if (!app.wait_for_path("/in-call", 120s)) return give_up("the page never reported its call: " + program.stderr_text());
  if (!wait_until(120s, [&] { return !feed.requests().empty() && feed.requests().back().value("path", "") ==
                                                                  "/files/Velmora.run"; })) {
    return give_up("the installer was never asked for");
  }
  const long before = status_kib(program.pid(), "VmRSS");
  fs::remove(installer.string() + ".hold");

  // Back in its wait for a good while: downloaded, verified, held back by the call.
  const bool settled = wait_until(600s, [&] {
    for (int i = 0; i < 20; ++i) {
      auto thread = find_thread(program.pid(), "velmora-update");
      if (!thread || !in_timed_futex_wait(*thread)) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  });
  if (!settled) return give_up("the updater never went back to its wait");
  const long peak = status_kib(program.pid(), "VmHWM");
  const long after = status_kib(program.pid(), "VmRSS");
  const double installer_mib = static_cast<double>(fs::file_size(installer)) / (1 << 20);
  std::printf("installer: %.1f MiB\n", installer_mib);
  std::printf("resident before the download: %.1f MiB\n", before / 1024.0);
  std::printf("peak resident (VmHWM):        %.1f MiB (%.2f x the installer above the start)\n", peak / 1024.0,
              (peak - before) / 1024.0 / installer_mib);
  std::printf("resident with it pending:     %.1f MiB\n", after / 1024.0);

  const auto thread = find_thread(program.pid(), "velmora-update");
  const auto first = thread ? context_switches(*thread) : std::nullopt;
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const auto last = thread ? context_switches(*thread) : std::nullopt;
  if (!first || !last) return give_up("the updater thread could not be read");
  std::printf("updater thread wake-ups over %ld s of idle: %llu\n", idle_seconds,
              static_cast<unsigned long long>(*last - *first));
  if (!program.running()) return give_up("the program ended: " + program.stderr_text());
  fs::remove_all(dir);
  return 0;
}
