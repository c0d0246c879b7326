// The placement requests of gtk::Window: what the window-state service reads and restores.
// GTK speaks logical pixels; the service speaks physical ones, so every value crosses the
// window's scale factor here.

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include "host/gtk/wayland.hpp"
#include "host/gtk/window.hpp"

namespace velmora::gtk {

namespace {

int scale_of(GtkWidget* window) { return std::max(gtk_widget_get_scale_factor(window), 1); }

}  // namespace

Result<window_state::WindowSnapshot> Window::snapshot() const {
  const host::PhysicalSize inner = TRY(inner_size());
  GtkWindow* window = GTK_WINDOW(m_window);
  const int scale = scale_of(m_window);

  // The frame's corner while the window is on the screen (the window manager's frame
  // included); while hidden, where it was when it was hidden (GTK answers 0, 0 for a
  // hidden window); before it was ever shown, the place GTK will ask for.
  int x = 0;
  int y = 0;
  GdkWindowState state{};
  if (GdkWindow* surface = gtk_widget_get_window(m_window); surface && gtk_widget_get_mapped(m_window)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    x = frame.x;
    y = frame.y;
    state = gdk_window_get_state(surface);
  } else if (m_hidden_frame_position) {
    std::tie(x, y) = *m_hidden_frame_position;
  } else {
    gtk_window_get_position(window, &x, &y);
  }
  // Wayland tells a client neither where its windows are nor whether they are minimised.
  const bool wayland = is_wayland();
  return window_state::WindowSnapshot{
      .inner_width = inner.width,
      .inner_height = inner.height,
      .outer_x = x * scale,
      .outer_y = y * scale,
      .position_known = !wayland,
      .maximized = maximized(),
      .minimized = wayland ? m_minimize_requested : (state & GDK_WINDOW_STATE_ICONIFIED) != 0,
      .visible = gtk_widget_get_visible(m_window) != FALSE,
      .decorated = gtk_window_get_decorated(window) != FALSE,
      // A window never mapped has no state of its own yet: it reports what it will open as.
      .fullscreen = m_mapped_once ? (state & GDK_WINDOW_STATE_FULLSCREEN) != 0 : m_opens_fullscreen,
  };
}

void Window::remember_frame_position() {
  GdkWindow* surface = gtk_widget_get_window(m_window);
  if (!surface || !gtk_widget_get_mapped(m_window)) return;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(surface, &frame);
  m_hidden_frame_position = std::pair(frame.x, frame.y);
}

Result<void> Window::set_outer_position(std::int32_t x, std::int32_t y) {
  TRY(alive());
  const int scale = scale_of(m_window);
  gtk_window_move(GTK_WINDOW(m_window), x / scale, y / scale);
  m_hidden_frame_position.reset();
  return {};
}

Result<void> Window::set_inner_size(host::PhysicalSize size) {
  TRY(alive());
  if (size.width == 0 || size.height == 0) return fail("window size must not be zero");
  const auto scale = static_cast<std::uint32_t>(scale_of(m_window));
  gtk_window_resize(GTK_WINDOW(m_window), static_cast<int>(std::max(size.width / scale, 1u)),
                    static_cast<int>(std::max(size.height / scale, 1u)));
  return {};
}

Result<void> Window::set_fullscreen(bool fullscreen) {
  TRY(alive());
  if (fullscreen) {
    gtk_window_fullscreen(GTK_WINDOW(m_window));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(m_window));
  }
  m_opens_fullscreen = fullscreen;
  return {};
}

Result<void> Window::set_decorations(bool decorated) {
  TRY(alive());
  gtk_window_set_decorated(GTK_WINDOW(m_window), decorated);
  return {};
}

Result<void> Window::set_startup_id(std::string_view token) {
  TRY(alive());
  if (is_wayland()) {
    // An xdg-activation token: spent by the next focus request (set_focus).
    m_activation_token = token;
    return {};
  }
  gtk_window_set_startup_id(GTK_WINDOW(m_window), std::string(token).c_str());
  return {};
}

}  // namespace velmora::gtk
