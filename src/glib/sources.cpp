/*
 * Implements SourceId and the helpers that make owning sources. Each helper builds a GSource,
 * gives it a heap copy of the task with delete_task as its destroy notify, attaches it to the
 * default context, and wraps the creation reference in a SourceId. The task is freed when GLib
 * destroys the source: after a one-shot returns G_SOURCE_REMOVE, or when the owner's reset() takes
 * it off the loop.
 */
#include "glib/sources.hpp"

#include <algorithm>
#include <utility>

#include <glib-unix.h>

namespace velmora::glib {

SourceId::SourceId(guint id) {
  if (id == 0) return;
  // The extra reference lets the owner destroy or unref the source later even after it has ended;
  // an unknown id leaves the owner empty.
  if (GSource* source = g_main_context_find_source_by_id(nullptr, id)) m_source = g_source_ref(source);
}

void SourceId::reset() {
  if (GSource* source = std::exchange(m_source, nullptr)) {
    // Destroying detaches the source and frees its task; the unref then drops the owner's own
    // reference.
    g_source_destroy(source);
    g_source_unref(source);
  }
}

void SourceId::forget() {
  if (GSource* source = std::exchange(m_source, nullptr)) g_source_unref(source);
}

namespace {

void delete_task(gpointer data) { delete static_cast<Task*>(data); }

gboolean run_once(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

gboolean run_again(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_CONTINUE;
}

// A Unix fd source calls back with the fd and condition, so this adapts that signature to
// run_again.
gboolean run_again_on_fd(gint, GIOCondition, gpointer data) { return run_again(data); }

// Gives `source` the task, attaches it to the default context and owns it.
SourceId attach(GSource* source, GSourceFunc function, Task task, int priority) {
  g_source_set_priority(source, priority);
  g_source_set_callback(source, function, new Task(std::move(task)), delete_task);
  g_source_attach(source, nullptr);
  return SourceId(source);
}

}  // namespace

SourceId idle(Task task, int priority) {
  return attach(g_idle_source_new(), run_once, std::move(task), priority);
}

SourceId timeout(std::chrono::milliseconds delay, Task task, int priority) {
  // Clamping before the cast keeps a negative delay from wrapping: -5 ms becomes 0, not a huge
  // guint.
  const auto milliseconds = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0));
  return attach(g_timeout_source_new(milliseconds), run_once, std::move(task), priority);
}

SourceId watch_readable(int fd, Task task) {
  return attach(g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)),
                G_SOURCE_FUNC(run_again_on_fd), std::move(task),
                G_PRIORITY_DEFAULT);
}

SourceId on_unix_signal(int signal_number, Task task, int priority) {
  return attach(g_unix_signal_source_new(signal_number), run_again, std::move(task), priority);
}

}  // namespace velmora::glib
