/*
 * Serves a Settings portal object on a test bus whose two appearance values a test reads through
 * Read or ReadOne and changes with set_color_scheme or set_contrast. The constructor registers the
 * object through the bus thread and then claims the portal's name. The method handler finds its
 * instance through the registration's user data and answers from the atomics. change stores a
 * value and then broadcasts SettingChanged, and the destructor unregisters the object.
 */
#pragma once
// A stand-in for the desktop's Settings portal on a private session bus: it answers
// org.freedesktop.appearance color-scheme and contrast (ReadOne, and the older Read that
// boxes the value twice) and announces changes with SettingChanged, as xdg-desktop-portal
// does.

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/bus_thread.hpp"

namespace velmora::test {

class SettingsPortalDouble {
 public:
  // Publishes the portal on the bus at `bus_address` with `color_scheme` (0 no preference,
  // 1 dark, 2 light) and `contrast` (0 no preference, 1 high).
  SettingsPortalDouble(const std::string& bus_address, std::uint32_t color_scheme, std::uint32_t contrast = 0)
      : m_bus_thread(bus_address, "the settings portal double"), m_color_scheme(color_scheme), m_contrast(contrast) {
    m_bus_thread.run([this] {
      // Parsed once per process and shared by every instance; each registration still passes its
      // own this as user data.
      static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable{
          +[](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
              GDBusMethodInvocation* invocation, gpointer data) {
            auto* self = static_cast<SettingsPortalDouble*>(data);
            const char* name_space = nullptr;
            const char* key = nullptr;
            g_variant_get(parameters, "(&s&s)", &name_space, &key);
            const bool appearance = std::string_view(name_space) == "org.freedesktop.appearance";
            // Only the appearance namespace with the key color-scheme or contrast resolves to a
            // setting; any other namespace or key gets NotFound.
            const std::atomic<std::uint32_t>* setting = !appearance                           ? nullptr
                                                        : std::string_view(key) == "color-scheme" ? &self->m_color_scheme
                                                        : std::string_view(key) == "contrast"     ? &self->m_contrast
                                                                                                  : nullptr;
            if (!setting) {
              g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                         "no such setting");
              return;
            }
            GVariant* value = g_variant_new_uint32(*setting);
            // Read boxes the value once more: with color scheme 1, ReadOne replies (<uint32 1>)
            // and Read replies (<<uint32 1>>).
            if (std::string_view(method) == "Read") value = g_variant_new_variant(value);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
          },
          nullptr, nullptr, {}};
      m_registration = g_dbus_connection_register_object(m_bus_thread.connection(), kPath, node->interfaces[0],
                                                         &vtable, this, nullptr, nullptr);
    });
    // The name is requested only after the object is registered, so a client that sees the name
    // appear can call Read at once; only a missing reply throws.
    g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
        m_bus_thread.connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!owned) throw std::runtime_error("the settings portal double cannot take its name");
  }

  ~SettingsPortalDouble() {
    m_bus_thread.run([this] { g_dbus_connection_unregister_object(m_bus_thread.connection(), m_registration); });
  }

  SettingsPortalDouble(const SettingsPortalDouble&) = delete;
  SettingsPortalDouble& operator=(const SettingsPortalDouble&) = delete;

  // Change a setting and announce it, as the desktop's settings do when the user switches.
  void set_color_scheme(std::uint32_t color_scheme) { change("color-scheme", m_color_scheme, color_scheme); }
  void set_contrast(std::uint32_t contrast) { change("contrast", m_contrast, contrast); }

 private:
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg name="namespace" type="s" direction="in"/><arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg name="namespace" type="s" direction="in"/><arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg name="namespace" type="s"/><arg name="key" type="s"/><arg name="value" type="v"/>
    </signal>
  </interface>
</node>)xml";

  // The value is stored before the signal goes out, so a client that answers SettingChanged by
  // calling ReadOne already reads the new value.
  void change(const char* key, std::atomic<std::uint32_t>& setting, std::uint32_t value) {
    setting = value;
    m_bus_thread.run([&] {
      g_dbus_connection_emit_signal(
          m_bus_thread.connection(), nullptr, kPath, "org.freedesktop.portal.Settings", "SettingChanged",
          g_variant_new("(ssv)", "org.freedesktop.appearance", key, g_variant_new_uint32(value)), nullptr);
    });
  }

  BusThread m_bus_thread;
  // Atomic because the method handler reads these while a test may be storing a new value through
  // change.
  std::atomic<std::uint32_t> m_color_scheme;
  std::atomic<std::uint32_t> m_contrast;
  guint m_registration = 0;
};

}  // namespace velmora::test
