/*
 * Answers Wayland-specific questions for the GTK host: whether a display is Wayland, how to
 * present a window with an optional activation token, and what start-up error to print when no
 * display opened. backend_allowed reads GDK_BACKEND as a comma-separated list, so
 * display_open_failure names only the backends GTK would have tried.
 */
#include "host/gtk/wayland.hpp"

#include <gdk/gdkwayland.h>

#include <string>
#include <vector>

namespace velmora::gtk {

bool is_wayland(GdkDisplay* display) {
  // When there is no default display yet either, the result is false.
  if (!display) display = gdk_display_get_default();
  return display && GDK_IS_WAYLAND_DISPLAY(display);
}

void activate_wayland_window(GtkWindow* window, std::string_view token) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // GDK hands the display's startup id to the next focus request as its activation token
  // and forgets it there, so a token serves one activation.
  if (!token.empty()) gdk_wayland_display_set_startup_notification_id(display, std::string(token).c_str());
  gtk_window_present_with_time(window, GDK_CURRENT_TIME);
}

namespace {

bool set(const char* value) { return value != nullptr && value[0] != '\0'; }

// Example: backend "x11,*" and name "wayland" checks "x11", then matches "*", so the result is
// true. An unset or empty GDK_BACKEND allows every backend.
bool backend_allowed(const char* backend, std::string_view name) {
  if (!set(backend)) return true;
  std::string_view list(backend);
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view entry = list.substr(0, comma);
    if (entry == name || entry == "*") return true;
    // When there is no further comma, the last entry has been checked and the loop ends.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return false;
}

}  // namespace

std::string display_open_failure(const char* backend, const char* wayland_display, const char* x_display) {
  std::vector<std::string> tried;
  if (backend_allowed(backend, "wayland")) {
    tried.push_back(set(wayland_display) ? "Wayland display \"" + std::string(wayland_display) + "\" (WAYLAND_DISPLAY)"
                                         : "Wayland display \"wayland-0\" (WAYLAND_DISPLAY is not set)");
  }
  if (backend_allowed(backend, "x11")) {
    tried.push_back(set(x_display) ? "X display \"" + std::string(x_display) + "\" (DISPLAY)"
                                   : "no X display (DISPLAY is not set)");
  }
  std::string text = "cannot open the display";
  // This is reached only when GDK_BACKEND is set and allows neither backend, so backend is
  // non-null here.
  if (tried.empty()) return text + ": GDK_BACKEND=" + backend + " names no display GTK knows";
  text += ": tried ";
  // With both entries present, this gives "cannot open the display: tried <wayland> and <x11>".
  for (std::size_t i = 0; i < tried.size(); ++i) text += (i ? " and " : "") + tried[i];
  return text;
}

}  // namespace velmora::gtk
