#pragma once
// Sources of the default main context that own their task: the task goes with its source
// (when the returned SourceId takes it off the loop, or when a one-shot has run). A
// SourceId let go with forget() leaves the source to the loop.

#include <chrono>
#include <functional>

#include <glib.h>

#include "glib/glib_id.hpp"

namespace velmora::glib {

using Task = std::function<void()>;

// Runs `task` once, at the loop's next idle moment of `priority`. Callable from any thread.
[[nodiscard]] SourceId idle(Task task, int priority = G_PRIORITY_DEFAULT);
// Runs `task` once after `delay` (a negative delay counts as none).
[[nodiscard]] SourceId timeout(std::chrono::milliseconds delay, Task task, int priority = G_PRIORITY_DEFAULT);
// Runs `task` each time `fd` is readable, hung up or in error.
[[nodiscard]] SourceId watch_readable(int fd, Task task);
// Runs `task` on the loop each time the process receives `signal_number` (which then no
// longer ends the process).
[[nodiscard]] SourceId on_unix_signal(int signal_number, Task task, int priority = G_PRIORITY_DEFAULT);

}  // namespace velmora::glib
