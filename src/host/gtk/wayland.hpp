#pragma once
// What differs when GTK runs as a Wayland client: windows have no global position and no
// icon of their own, a minimised window cannot be brought back by the client, and a window
// comes forward only with an activation token (xdg-activation-v1) from whatever the user
// acted on: a launcher, a panel's tray icon, a notification.

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace velmora::gtk {

// Whether `display` (the default display when null) is a Wayland connection.
bool is_wayland(GdkDisplay* display = nullptr);

// Asks the compositor to activate `window` with `token`; without a token, GTK asks for one
// itself, which compositors honour only inside an input event and otherwise answer by
// marking the window as wanting attention.
void activate_wayland_window(GtkWindow* window, std::string_view token);

// The start-up error when GTK could open no display, naming each display it tried from the
// values of GDK_BACKEND, WAYLAND_DISPLAY and DISPLAY (null when unset): Wayland first (its
// default socket when WAYLAND_DISPLAY is unset), then X11, unless GDK_BACKEND names one.
std::string display_open_failure(const char* backend, const char* wayland_display, const char* x_display);

}  // namespace velmora::gtk
