/*
 * Reads a process tree's costs from /proc: the command name, PSS from smaps_rollup, resident
 * memory with each physical frame counted once, and per-thread voluntary context switches.
 * resident_once_kib reads pagemap entries only over the ranges resident_ranges finds with nonzero
 * Rss in smaps, and gathers frame numbers into one set across all pids. wakeups_between diffs two
 * thread_switches readings by thread id and orders the result busiest first.
 */
#include "process_stats.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "harness/process.hpp"

namespace velmora::bench {

namespace {

// In a pagemap entry, bit 63 marks the page present in RAM and bits 0–54 hold its frame number.
constexpr std::uint64_t kPresent = 1ULL << 63;
constexpr std::uint64_t kFrameMask = (1ULL << 55) - 1;

std::string proc(pid_t pid, const std::string& leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

// Mapped ranges of a process that have resident pages at all: reading the page map of
// the engine's large address-space reservations page by page would take seconds.
std::vector<std::pair<std::uint64_t, std::uint64_t>> resident_ranges(pid_t pid) {
  std::ifstream smaps(proc(pid, "smaps"));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  // Holds the latest mapping header's bounds, so the Rss line that follows it in smaps is credited
  // to that range.
  std::pair<std::uint64_t, std::uint64_t> current{};
  std::string line;
  while (std::getline(smaps, line)) {
    // Only header lines have a dash before their first space and start with a hex digit; field
    // lines such as "Rss:" do not.
    if (const auto dash = line.find('-');
        dash != std::string::npos && dash < line.find(' ') && std::isxdigit(static_cast<unsigned char>(line[0]))) {
      current = {std::stoull(line.substr(0, dash), nullptr, 16),
                 std::stoull(line.substr(dash + 1, line.find(' ') - dash - 1), nullptr, 16)};
    } else if (line.starts_with("Rss:") && std::stol(line.substr(4)) > 0) {
      ranges.push_back(current);
    }
  }
  return ranges;
}

}  // namespace

std::string process_name(pid_t pid) {
  std::string name = test::read_file(proc(pid, "comm"));
  // comm ends with a newline.
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

long pss_kib(pid_t pid) {
  std::istringstream rollup(test::read_file(proc(pid, "smaps_rollup")));
  std::string line;
  while (std::getline(rollup, line))
    if (line.starts_with("Pss:")) return std::stol(line.substr(4));
  return 0;
}

long resident_once_kib(const std::vector<pid_t>& pids) {
  const auto page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  std::unordered_set<std::uint64_t> frames;
  bool any_frame = false;
  for (pid_t pid : pids) {
    const int fd = ::open(proc(pid, "pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::vector<std::uint64_t> entries;
    for (const auto& [start, end] : resident_ranges(pid)) {
      // One 8-byte entry per page: with 4096-byte pages, 0x1000–0x5000 gives 4 entries read from
      // offset 0x1000 / 4096 × 8 = 8.
      entries.resize((end - start) / page_size);
      const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
      // A short read, as when the process has gone, skips just that range.
      if (::pread(fd, entries.data(), bytes, static_cast<off_t>(start / page_size * sizeof(std::uint64_t))) != bytes)
        continue;
      for (std::uint64_t entry : entries) {
        if (!(entry & kPresent)) continue;
        const std::uint64_t frame = entry & kFrameMask;
        any_frame = any_frame || frame != 0;
        frames.insert(frame);
      }
    }
    ::close(fd);
  }
  // Without the capability every frame number reads as 0.
  if (!any_frame) return -1;
  return static_cast<long>(frames.size() * page_size / 1024);
}

std::map<pid_t, ThreadSwitches> thread_switches(pid_t pid) {
  std::map<pid_t, ThreadSwitches> threads;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(proc(pid, "task"), error)) {
    // Each task directory is named by its thread id.
    const pid_t tid = std::stoi(entry.path().filename());
    std::istringstream status(test::read_file(entry.path() / "status"));
    ThreadSwitches thread;
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("Name:")) {
        thread.name = line.substr(line.find_first_not_of(" \t", 5));
      } else if (line.starts_with("voluntary_ctxt_switches:")) {
        // 24 is the length of "voluntary_ctxt_switches:"; the nonvoluntary line starts with "non",
        // so it never matches.
        thread.voluntary = std::stoull(line.substr(24));
      }
    }
    threads.emplace(tid, std::move(thread));
  }
  return threads;
}

std::vector<ThreadWakeups> wakeups_between(const std::map<pid_t, ThreadSwitches>& before,
                                           const std::map<pid_t, ThreadSwitches>& after) {
  std::vector<ThreadWakeups> result;
  for (const auto& [tid, thread] : after) {
    const auto earlier = before.find(tid);
    const std::uint64_t base = earlier == before.end() ? 0 : earlier->second.voluntary;
    // A counter lower than before, as when a thread id was reused, gives 0 wake-ups instead of an
    // unsigned wrap.
    result.push_back({.tid = tid, .name = thread.name, .wakeups = thread.voluntary - std::min(base, thread.voluntary)});
  }
  std::ranges::sort(result, [](const auto& a, const auto& b) { return a.wakeups > b.wakeups; });
  return result;
}

}  // namespace velmora::bench
