#include "host/gtk/session_bus.hpp"

#include <memory>

namespace velmora::gtk {

GObjectPtr<GDBusConnection> session_bus() {
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus || g_dbus_connection_is_closed(bus.get())) return nullptr;
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  return bus;
}

SignalHandler on_session_bus_closed(GDBusConnection* bus, std::function<void()> on_closed) {
  using Handler = std::function<void()>;
  return SignalHandler(G_OBJECT(bus), g_signal_connect_data(
      bus, "closed",
      G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) { (*static_cast<Handler*>(data))(); }),
      new Handler(std::move(on_closed)), +[](gpointer data, GClosure*) { delete static_cast<Handler*>(data); },
      GConnectFlags{}));
}

}  // namespace velmora::gtk
