#pragma once
// Polling with a deadline: tests wait for a condition, never for a fixed time.

#include <chrono>
#include <thread>

namespace velmora::test {

using namespace std::chrono_literals;

// Calls `condition` until it returns true or `timeout` has passed; returns its last answer.
template <typename Condition>
bool wait_until(std::chrono::milliseconds timeout, Condition&& condition,
                std::chrono::milliseconds interval = 50ms) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace velmora::test
