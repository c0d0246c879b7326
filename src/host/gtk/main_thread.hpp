#pragma once
// The one way work from other threads reaches the main thread, the thread the program
// started on, which runs the default main context's loop and owns every window, view and
// reply queue.

#include <functional>

namespace velmora::gtk {

// True on the thread the program started on.
bool on_main_thread();

// Runs `task` on the main thread: at once when called there while the default main
// context is dispatching, otherwise queued on that context, where it runs when the main
// thread next dispatches. Never runs it on another thread (g_main_context_invoke would,
// on whichever thread can take the context: before the loop runs, between iterations,
// during shutdown). A task still queued when the context goes is dropped unrun.
void run_on_main_thread(std::function<void()> task);

}  // namespace velmora::gtk
