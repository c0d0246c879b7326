#include "host/gtk/event_sources.hpp"

#include <algorithm>
#include <csignal>
#include <memory>

#include "glib/sources.hpp"

namespace velmora::gtk {

namespace {

// Takes its sources off the loop when destroyed. The task belongs to its source, so a
// watch destroyed from inside its own task leaves the running task intact: GLib drops the
// task only after the dispatch returns.
class SourceWatch final : public host::Watch {
 public:
  explicit SourceWatch(std::vector<glib::SourceId> sources) : m_sources(std::move(sources)) {}

 private:
  std::vector<glib::SourceId> m_sources;
};

std::unique_ptr<host::Watch> watch_of(glib::SourceId source) {
  std::vector<glib::SourceId> sources;
  sources.push_back(std::move(source));
  return std::make_unique<SourceWatch>(std::move(sources));
}

}  // namespace

std::unique_ptr<host::Watch> watch_readable(int fd, std::function<void()> on_ready) {
  return watch_of(glib::watch_readable(fd, std::move(on_ready)));
}

std::unique_ptr<host::Watch> run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  return watch_of(glib::timeout(delay, std::move(task)));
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
  auto shared = std::make_shared<std::function<void()>>(std::move(on_signal));
  std::vector<glib::SourceId> sources;
  for (int signal_number : {SIGTERM, SIGINT}) {
    // Below the window system's events: what the window manager already did to a window
    // (a maximise just before the session ends, say) reaches the window first, so that
    // the state saved on the way out is the one on the screen.
    sources.push_back(glib::on_unix_signal(signal_number, [shared] { (*shared)(); }, G_PRIORITY_DEFAULT_IDLE));
  }
  return std::make_unique<SourceWatch>(std::move(sources));
}

}  // namespace velmora::gtk
