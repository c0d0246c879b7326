#pragma once
// The desktop's dark style and high contrast as the Settings portal publishes them
// (org.freedesktop.appearance color-scheme and contrast): GNOME 42 and later and KDE set them
// only there, not in GTK's own settings. The colour scheme is mapped onto GTK's prefer-dark
// setting, which both web views' prefers-color-scheme and the shell's own windows follow;
// high contrast onto GTK's HighContrast theme, under which the engine answers
// prefers-contrast: more.

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "glib/glib_id.hpp"
#include "glib/gobject_ptr.hpp"
#include "host/gtk/session_bus.hpp"

namespace velmora::gtk {

// The portal's colour-scheme values.
enum class ColorScheme { no_preference = 0, prefer_dark = 1, prefer_light = 2 };

// The scheme a color-scheme value names (a uint32, possibly boxed in variants as the
// portal's older Read method returns it); nothing for any other value.
std::optional<ColorScheme> color_scheme_from(GVariant* value);

class DesktopAppearance {
 public:
  // Reads the preference from the portal on `bus` without waiting and follows its changes for
  // as long as the object lives. With no portal the GTK settings stay as they are.
  explicit DesktopAppearance(GDBusConnection* bus);
  ~DesktopAppearance();
  DesktopAppearance(const DesktopAppearance&) = delete;
  DesktopAppearance& operator=(const DesktopAppearance&) = delete;

 private:
  void read(GDBusConnection* bus, const char* key, bool read_one);
  void apply(std::string_view key, GVariant* value);
  static void on_read(GObject* bus, GAsyncResult* result, gpointer data);
  static void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                 GVariant* parameters, gpointer data);

  glib::GObjectPtr<GCancellable> m_cancellable;
  glib::SignalSubscription m_changes;
  glib::SignalHandler m_bus_closed;
  // GTK's settings before the portal was heard, for a preference that is taken back.
  bool m_own_prefer_dark = false;
  std::string m_own_theme;
};

}  // namespace velmora::gtk
