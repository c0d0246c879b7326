#pragma once
// A running program's threads as /proc shows them: found by name, what they are blocked
// in, and how often they have been switched out.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::test {

// /proc/<pid>/task/<tid> of the first thread of `pid` named `name`.
std::optional<std::filesystem::path> find_thread(pid_t pid, std::string_view name);

// Whether the thread is blocked in a futex wait that has a time-out (a condition variable
// or future waited on until a deadline), as opposed to running, polling or waiting without
// one.
bool in_timed_futex_wait(const std::filesystem::path& thread);

// Voluntary plus involuntary context switches of the thread so far: each wake-up counts.
std::optional<std::uint64_t> context_switches(const std::filesystem::path& thread);

}  // namespace velmora::test
