#pragma once
// What a benchmark reads about a running process tree from /proc: proportional set size,
// the memory of the whole tree with each physical page counted once, and how often each
// thread went to sleep (a thread that sleeps was woken to run first: one wake-up each).

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmora::bench {

// The process's command name (comm), "" once it has gone.
std::string process_name(pid_t pid);

// Proportional set size in KiB (smaps_rollup), 0 once the process has gone.
long pss_kib(pid_t pid);

// Resident memory of all of `pids` together, in KiB, each physical page counted once
// however many of the processes map it (page frame numbers from /proc/PID/pagemap, which
// needs CAP_SYS_ADMIN). Unlike a sum of PSS it does not move with what other programs on
// the machine happen to share with the tree. Returns -1 when the frame numbers cannot be
// read.
long resident_once_kib(const std::vector<pid_t>& pids);

// Voluntary context switches per thread (by thread id) with the thread's name: a thread
// that blocks has to be woken again, so the growth of this counter is its wake-ups.
struct ThreadSwitches {
  std::string name;
  std::uint64_t voluntary = 0;
};
std::map<pid_t, ThreadSwitches> thread_switches(pid_t pid);

// Wake-ups per thread between two readings of the same process; threads that came or
// went in between count from zero or are left out.
struct ThreadWakeups {
  pid_t tid = 0;
  std::string name;
  std::uint64_t wakeups = 0;
};
std::vector<ThreadWakeups> wakeups_between(const std::map<pid_t, ThreadSwitches>& before,
                                           const std::map<pid_t, ThreadSwitches>& after);

}  // namespace velmora::bench
