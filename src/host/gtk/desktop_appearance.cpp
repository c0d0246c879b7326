#include "host/gtk/desktop_appearance.hpp"

#include <gtk/gtk.h>

namespace velmora::gtk {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
// The portal is started on demand by the bus; a desktop that has none answers at once.
constexpr int kReadTimeoutMs = 10000;

}  // namespace

std::optional<ColorScheme> color_scheme_from(GVariant* value) {
  g_autoptr(GVariant) unboxed = g_variant_ref(value);
  while (g_variant_is_of_type(unboxed, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(unboxed);
    g_variant_unref(unboxed);
    unboxed = inner;
  }
  if (!g_variant_is_of_type(unboxed, G_VARIANT_TYPE_UINT32)) return std::nullopt;
  switch (g_variant_get_uint32(unboxed)) {
    case 0: return ColorScheme::no_preference;
    case 1: return ColorScheme::prefer_dark;
    case 2: return ColorScheme::prefer_light;
    default: return std::nullopt;
  }
}

DesktopAppearance::DesktopAppearance(GDBusConnection* bus) : m_cancellable(adopt(g_cancellable_new())) {
  gboolean prefer_dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  m_own_prefer_dark = prefer_dark;
  if (!bus) return;
  m_changes = SignalSubscription(
      bus, g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance,
                                              G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, this, nullptr));
  // A closed bus is let go at once, so that the others sharing it can connect anew.
  m_bus_closed = on_session_bus_closed(bus, [this] {
    g_cancellable_cancel(m_cancellable.get());
    m_changes.reset();
    m_bus_closed.reset();
  });
  read(bus);
}

DesktopAppearance::~DesktopAppearance() { g_cancellable_cancel(m_cancellable.get()); }

void DesktopAppearance::read(GDBusConnection* bus) {
  // ReadOne answers the value itself; the older Read, which every version has, boxes it in
  // a second variant.
  g_dbus_connection_call(bus, kPortal, kPortalPath, kSettings, m_read_one ? "ReadOne" : "Read",
                         g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, m_cancellable.get(), on_read, this);
}

void DesktopAppearance::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // `data` is gone
  auto* self = static_cast<DesktopAppearance*>(data);
  if (!reply) {
    if (self->m_read_one && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
      self->m_read_one = false;
      self->read(G_DBUS_CONNECTION(source));
    }
    return;  // no portal, or no such setting: GTK's own settings hold
  }
  g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
  if (const auto scheme = color_scheme_from(value)) self->apply(*scheme);
}

void DesktopAppearance::on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                           GVariant* parameters, gpointer data) {
  const char* name_space = nullptr;
  const char* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_strcmp0(name_space, kAppearance) != 0 || g_strcmp0(key, kColorScheme) != 0) return;
  if (const auto scheme = color_scheme_from(value)) static_cast<DesktopAppearance*>(data)->apply(*scheme);
}

void DesktopAppearance::apply(ColorScheme scheme) {
  // "No preference" gives the choice back to GTK's own settings (settings.ini, GTK_THEME).
  const gboolean dark = scheme == ColorScheme::prefer_dark    ? TRUE
                        : scheme == ColorScheme::prefer_light ? FALSE
                                                              : m_own_prefer_dark;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace velmora::gtk
