/*
 * Wraps GLib's shared session-bus connection and two hookups on it. session_bus hands out the
 * connection only while it is open, and stops it from ending the process when it closes. The other
 * two functions turn the connection's closed signal and the bus daemon's NameOwnerChanged signal
 * into plain callbacks that last as long as the returned handle.
 */
#include "host/gtk/session_bus.hpp"

#include <memory>

#include "glib/signals.hpp"

namespace velmora::gtk {

glib::GObjectPtr<GDBusConnection> session_bus() {
  auto bus = glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus || g_dbus_connection_is_closed(bus.get())) return nullptr;
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  return bus;
}

glib::SignalHandler on_session_bus_closed(GDBusConnection* bus, std::function<void()> on_closed) {
  return glib::connect(bus, "closed",
                       [on_closed = std::move(on_closed)](GDBusConnection*, gboolean, GError*) { on_closed(); });
}

glib::SignalSubscription on_name_owner_changed(GDBusConnection* bus, const char* name, NameOwnerChange on_change) {
  const glib::BusSignal signal{.sender = "org.freedesktop.DBus",
                               .interface = "org.freedesktop.DBus",
                               .member = "NameOwnerChanged",
                               .path = "/org/freedesktop/DBus",
                               .arg0 = name};
  return glib::subscribe(bus, signal, [on_change = std::move(on_change)](GVariant* parameters) {
    // Signals of any other shape are dropped, so all three strings read below exist.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const char *changed = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    // The &s format borrows from `parameters`, so the string_views passed on are valid only during
    // this call.
    g_variant_get(parameters, "(&s&s&s)", &changed, &old_owner, &new_owner);
    on_change(changed, old_owner, new_owner);
  });
}

}  // namespace velmora::gtk
