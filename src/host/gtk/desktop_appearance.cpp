#include "host/gtk/desktop_appearance.hpp"

#include <gtk/gtk.h>

#include <string>

namespace velmora::gtk {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kContrast = "contrast";
// GTK's own high-contrast theme: the engine answers prefers-contrast: more under it.
constexpr const char* kHighContrastTheme = "HighContrast";
// The portal is started on demand by the bus; a desktop that has none answers at once.
constexpr int kReadTimeoutMs = 10000;

// A uint32, possibly boxed in variants as the portal's older Read method returns it.
std::optional<guint32> unboxed_uint32(GVariant* value) {
  g_autoptr(GVariant) unboxed = g_variant_ref(value);
  while (g_variant_is_of_type(unboxed, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(unboxed);
    g_variant_unref(unboxed);
    unboxed = inner;
  }
  if (!g_variant_is_of_type(unboxed, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(unboxed);
}

struct PendingRead {
  DesktopAppearance* appearance;
  std::string key;
  bool read_one;
};

}  // namespace

std::optional<ColorScheme> color_scheme_from(GVariant* value) {
  switch (unboxed_uint32(value).value_or(~0u)) {
    case 0: return ColorScheme::no_preference;
    case 1: return ColorScheme::prefer_dark;
    case 2: return ColorScheme::prefer_light;
    default: return std::nullopt;
  }
}

DesktopAppearance::DesktopAppearance(GDBusConnection* bus) : m_cancellable(glib::adopt(g_cancellable_new())) {
  gboolean prefer_dark = FALSE;
  g_autofree char* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme, nullptr);
  m_own_prefer_dark = prefer_dark;
  m_own_theme = theme ? theme : "";
  if (!bus) return;
  m_changes = glib::SignalSubscription(
      bus, g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance,
                                              G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, this, nullptr));
  // A closed bus is let go at once, so that the others sharing it can connect anew.
  m_bus_closed = on_session_bus_closed(bus, [this] {
    g_cancellable_cancel(m_cancellable.get());
    m_changes.reset();
    m_bus_closed.reset();
  });
  read(bus, kColorScheme, true);
  read(bus, kContrast, true);
}

DesktopAppearance::~DesktopAppearance() { g_cancellable_cancel(m_cancellable.get()); }

void DesktopAppearance::read(GDBusConnection* bus, const char* key, bool read_one) {
  // ReadOne answers the value itself; the older Read, which every version has, boxes it in
  // a second variant.
  g_dbus_connection_call(bus, kPortal, kPortalPath, kSettings, read_one ? "ReadOne" : "Read",
                         g_variant_new("(ss)", kAppearance, key), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                         kReadTimeoutMs, m_cancellable.get(), on_read, new PendingRead{this, key, read_one});
}

void DesktopAppearance::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<PendingRead> pending(static_cast<PendingRead*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the appearance is gone
  if (!reply) {
    if (pending->read_one && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
      pending->appearance->read(G_DBUS_CONNECTION(source), pending->key.c_str(), false);
    }
    return;  // no portal, or no such setting: GTK's own settings hold
  }
  g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
  pending->appearance->apply(pending->key, value);
}

void DesktopAppearance::on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                           GVariant* parameters, gpointer data) {
  const char* name_space = nullptr;
  const char* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_strcmp0(name_space, kAppearance) != 0) return;
  static_cast<DesktopAppearance*>(data)->apply(key, value);
}

void DesktopAppearance::apply(std::string_view key, GVariant* value) {
  GtkSettings* settings = gtk_settings_get_default();
  if (key == kColorScheme) {
    const auto scheme = color_scheme_from(value);
    if (!scheme) return;
    // "No preference" gives the choice back to GTK's own settings (settings.ini, GTK_THEME).
    const gboolean dark = *scheme == ColorScheme::prefer_dark    ? TRUE
                          : *scheme == ColorScheme::prefer_light ? FALSE
                                                                 : m_own_prefer_dark;
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  } else if (key == kContrast) {
    // 1 is high contrast, 0 none asked for.
    const auto contrast = unboxed_uint32(value);
    if (!contrast || *contrast > 1) return;
    const std::string& theme = *contrast == 1 ? std::string(kHighContrastTheme) : m_own_theme;
    if (!theme.empty()) g_object_set(settings, "gtk-theme-name", theme.c_str(), nullptr);
  }
}

}  // namespace velmora::gtk
