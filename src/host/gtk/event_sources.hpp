#pragma once
// Event-loop sources handed to the shell as host::Watch (descriptor watches and one-shot
// timers), the screens as the window-state service sees them, and the signals that end
// the event loop.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <gtk/gtk.h>

#include "host/application.hpp"

namespace velmora::gtk {

std::unique_ptr<host::Watch> watch_readable(int fd, std::function<void()> on_ready);
std::unique_ptr<host::Watch> run_after(std::chrono::milliseconds delay, std::function<void()> task);

// The default display's monitors, in GDK's order, in physical pixels.
std::vector<window_state::Monitor> display_monitors();

// SIGTERM and SIGINT call `on_signal` on the main thread for as long as the returned
// watch lives, instead of ending the process at once.
std::unique_ptr<host::Watch> on_termination_signals(std::function<void()> on_signal);

}  // namespace velmora::gtk
