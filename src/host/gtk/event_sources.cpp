#include "host/gtk/event_sources.hpp"

#include <algorithm>
#include <csignal>
#include <memory>

#include <glib-unix.h>

namespace velmora::gtk {

namespace {

// Destroys its sources when destroyed (GLib allows this for sources that already ended).
// The callback belongs to the source, so a watch destroyed from inside its own callback
// leaves the running callback intact: GLib drops the callback data only after the dispatch
// returns.
class SourceWatch final : public host::Watch {
 public:
  explicit SourceWatch(const std::vector<guint>& ids) {
    for (guint id : ids) {
      if (GSource* source = g_main_context_find_source_by_id(nullptr, id)) m_sources.emplace_back(g_source_ref(source));
    }
  }

 private:
  // Our reference to a source; letting it go also takes the source off the loop.
  struct DestroySource {
    void operator()(GSource* source) const {
      g_source_destroy(source);
      g_source_unref(source);
    }
  };
  std::vector<std::unique_ptr<GSource, DestroySource>> m_sources;
};

using Task = std::function<void()>;

void delete_task(gpointer data) { delete static_cast<Task*>(data); }

gboolean run_task_again(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::unique_ptr<host::Watch> watch_readable(int fd, std::function<void()> on_ready) {
  const guint id = g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint, GIOCondition, gpointer data) -> gboolean { return run_task_again(data); },
      new Task(std::move(on_ready)), delete_task);
  return std::make_unique<SourceWatch>(std::vector<guint>{id});
}

guint add_timeout(std::chrono::milliseconds delay, std::function<void()> task) {
  const auto milliseconds = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0));
  return g_timeout_add_full(
      G_PRIORITY_DEFAULT, milliseconds,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), delete_task);
}

std::unique_ptr<host::Watch> run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  return std::make_unique<SourceWatch>(std::vector<guint>{add_timeout(delay, std::move(task))});
}

std::vector<window_state::Monitor> display_monitors() {
  std::vector<window_state::Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    monitors.push_back({.x = area.x * scale,
                        .y = area.y * scale,
                        .width = static_cast<std::uint32_t>(std::max(area.width, 0) * scale),
                        .height = static_cast<std::uint32_t>(std::max(area.height, 0) * scale)});
  }
  return monitors;
}

std::unique_ptr<host::Watch> on_termination_signals(std::function<void()> on_signal) {
  auto shared = std::make_shared<Task>(std::move(on_signal));
  std::vector<guint> ids;
  for (int signal_number : {SIGTERM, SIGINT}) {
    // Below the window system's events: what the window manager already did to a window
    // (a maximise just before the session ends, say) reaches the window first, so that
    // the state saved on the way out is the one on the screen.
    ids.push_back(g_unix_signal_add_full(G_PRIORITY_DEFAULT_IDLE, signal_number, run_task_again,
                                         new Task([shared] { (*shared)(); }), delete_task));
  }
  return std::make_unique<SourceWatch>(ids);
}

}  // namespace velmora::gtk
