#pragma once
// The system's colour scheme as GTK states it, and the host's colours in GDK's form.

#include <gtk/gtk.h>

#include "host/web_view.hpp"

namespace velmora::gtk {

// Whether pages see the system's dark scheme (prefers-color-scheme) in views of `widget`'s
// screen: the engine follows GTK's dark-theme preference, a "-dark" theme, or a
// GTK_THEME ending in ":dark".
bool prefers_dark_scheme(GtkWidget* widget);

// The colour of `colors` for the scheme `widget`'s screen is in now.
host::Rgb scheme_color(GtkWidget* widget, const host::SchemeColors& colors);

// An opaque colour.
GdkRGBA to_gdk_rgba(host::Rgb color);

}  // namespace velmora::gtk
