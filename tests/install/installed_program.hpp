#pragma once
// What the tests of installed programs share: the release builds, the application page
// and the processes of an installed copy.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/http_server.hpp"
#include "harness/wait.hpp"
#include "support/tls_fixture.hpp"

namespace velmora::test::installed {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const std::filesystem::path kReleases = VELMORA_RELEASES_DIR;
inline constexpr auto kStartDeadline = 90s;   // a cold start under load on a two-core machine
inline constexpr auto kUpdateDeadline = 120s;  // check, download, verify, install and start again

inline std::string machine() { return velmora::testing::run_command("uname -m | tr -d '\\n'"); }

// The application page: sets a lasting login cookie on its first visit, then reports
// whether the page bridge (the web-process module) is there and what cookie it has.
inline const char* kAppPage = R"(<!doctype html><title>app</title><script>
if (!document.cookie.includes('login=')) document.cookie = 'login=yes; max-age=31536000; path=/';
fetch('/beacon?host=' + typeof window.velmoraHost + '&cookie=' + encodeURIComponent(document.cookie));
</script>)";

inline bool from_version(const velmora::test::RecordedRequest& request, const std::string& version) {
  return request.path.starts_with("/beacon") &&
         request.header("User-Agent").find("VelmoraDesktop/" + version) != std::string::npos;
}

// The running programs whose executable lies under `dir`.
inline std::vector<pid_t> programs_under(const fs::path& dir) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto exe = fs::read_symlink(entry.path() / "exe", error);
    if (error) continue;
    if (exe.string().starts_with(dir.string() + "/") && exe.filename() == "velmora") {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

// The file of the program's private library that process `pid` runs, or empty.
inline fs::path program_library_of(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto path = line.find('/');
    if (path != std::string::npos && line.ends_with("/libvelmora-program.so")) return line.substr(path);
  }
  return {};
}

inline std::vector<std::string> command_line(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

inline void write_atomically(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path.string() + ".new", std::ios::binary) << text;
  fs::rename(path.string() + ".new", path);
}

// Programs the installer started are in sessions of their own, outside the harness's
// reach: end them (and their web processes) here.
inline void end_programs_under(const fs::path& dir) {
  for (int round = 0; round < 2; ++round) {
    for (pid_t pid : programs_under(dir)) kill(-getpgid(pid), round == 0 ? SIGTERM : SIGKILL);
    if (wait_until(10s, [&] { return programs_under(dir).empty(); })) return;
  }
}

}  // namespace velmora::test::installed
