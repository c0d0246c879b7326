#include "host/gtk/main_thread.hpp"

#include <glib.h>

#include <thread>
#include <utility>

#include "glib/sources.hpp"

namespace velmora::gtk {
namespace {

// Initialised before main, on the thread that runs it.
const std::thread::id kMainThread = std::this_thread::get_id();

}  // namespace

bool on_main_thread() { return std::this_thread::get_id() == kMainThread; }

void run_on_main_thread(std::function<void()> task) {
  // Only inside the loop's dispatch is it safe to run at once: a loop quit before it has
  // started would start anyway.
  if (on_main_thread() && g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  glib::idle(std::move(task)).forget();
}

}  // namespace velmora::gtk
