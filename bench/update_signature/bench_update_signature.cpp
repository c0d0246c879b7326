// Throughput of update verification on a 200 MB installer, in both signature modes, next
// to the minisign tool verifying the same file with the same key. Needs minisign (Debian
// package) on PATH; the files live in a temporary directory for the run.
//
//   bench_update_signature --benchmark_min_time=1 (or --benchmark_repetitions=3)
//
// Throughput ratio = bytes_per_second(BM_Verify/<mode>) / bytes_per_second(BM_MinisignVerify/<mode>).
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/update_signature.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSize = 200u * 1024 * 1024;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// One installer, one key pair, a signature in each mode.
struct Setup {
  fs::path dir;
  std::vector<std::uint8_t> installer;
  std::string public_key_text;
  std::string signature_text[2];  // [0] prehashed "ED", [1] legacy "Ed"

  Setup() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    dir = fs::temp_directory_path() / ("velmora-bench-sig-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    installer.resize(kSize);
    randombytes_buf(installer.data(), installer.size());
    std::ofstream(dir / "installer.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(installer.data()), static_cast<std::streamsize>(kSize));
    const std::string d = dir.string();
    run("minisign -G -W -p " + d + "/k.pub -s " + d + "/k.key >/dev/null");
    run("minisign -S -s " + d + "/k.key -m " + d + "/installer.exe -x " + d +
        "/ED.minisig -t 'version:2.0.3' </dev/null >/dev/null");
    run("minisign -S -l -s " + d + "/k.key -m " + d + "/installer.exe -x " + d +
        "/Ed.minisig -t 'version:2.0.3' </dev/null >/dev/null");
    public_key_text = velmora::base64::encode(read_text(dir / "k.pub"));
    signature_text[0] = velmora::base64::encode(read_text(dir / "ED.minisig"));
    signature_text[1] = velmora::base64::encode(read_text(dir / "Ed.minisig"));
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

const char* mode_name(int mode) { return mode == 0 ? "prehashed" : "legacy"; }

void BM_Verify(benchmark::State& state) {
  Setup& s = setup();
  const int mode = static_cast<int>(state.range(0));
  state.SetLabel(mode_name(mode));
  for (auto _ : state) {
    auto result = velmora::verify_update_signature(
        {.announced_version = "2.0.3",
         .signature_text = s.signature_text[mode],
         .public_key_text = s.public_key_text},
        s.installer);
    if (!result) state.SkipWithError(result.error().message.c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Verify)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The minisign tool reads the file (from the page cache after the first run) and verifies;
// the process start is part of its cost, as it is for anyone calling it.
void BM_MinisignVerify(benchmark::State& state) {
  Setup& s = setup();
  const int mode = static_cast<int>(state.range(0));
  state.SetLabel(mode_name(mode));
  const std::string d = s.dir.string();
  const std::string command = "minisign -V -q -p " + d + "/k.pub -m " + d + "/installer.exe -x " +
                              d + (mode == 0 ? "/ED.minisig" : "/Ed.minisig") + " >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("minisign -V failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_MinisignVerify)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
