/*
 * Decides from GTK's settings and the GTK_THEME variable whether a widget's screen is dark, then
 * picks or converts host colours for GDK.
 */
#include "host/gtk/color_scheme.hpp"

namespace velmora::gtk {

bool prefers_dark_scheme(GtkWidget* widget) {
  gboolean prefer_dark = FALSE;
  g_autofree char* theme = nullptr;
  g_object_get(gtk_widget_get_settings(widget), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme, nullptr);
  if (prefer_dark || (theme && g_str_has_suffix(theme, "-dark"))) return true;
  const char* forced = g_getenv("GTK_THEME");
  return forced && g_str_has_suffix(forced, ":dark");
}

host::Rgb scheme_color(GtkWidget* widget, const host::SchemeColors& colors) {
  return prefers_dark_scheme(widget) ? colors.dark : colors.light;
}

GdkRGBA to_gdk_rgba(host::Rgb color) {
  // Each 0–255 channel scales to 0–1, so 128 gives about 0.502; alpha is always 1.
  return {color.red / 255.0, color.green / 255.0, color.blue / 255.0, 1.0};
}

}  // namespace velmora::gtk
