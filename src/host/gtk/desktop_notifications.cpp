#include "host/gtk/desktop_notifications.hpp"

#include <memory>

#include "core/identity.hpp"
#include "host/gtk/session_bus.hpp"

namespace velmora::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// The reply to one Notify call: where its handler goes once the id is known.
struct Pending {
  DesktopNotifications* owner;
  std::shared_ptr<bool> alive;
  DesktopNotifications::ActionHandler on_action;
};

}  // namespace

DesktopNotifications::~DesktopNotifications() {
  drop_bus();
  *m_alive = false;
}

void DesktopNotifications::drop_bus() {
  if (!m_bus) return;
  if (m_subscription) g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
  g_signal_handler_disconnect(m_bus, m_bus_closed);
  g_object_unref(m_bus);
  m_bus = nullptr;
  m_subscription = 0;
}

GDBusConnection* DesktopNotifications::bus() {
  if (m_bus_tried) return m_bus;
  m_bus_tried = true;
  m_bus = session_bus().release();
  if (!m_bus) return nullptr;
  m_subscription = g_dbus_connection_signal_subscribe(m_bus, kService, kInterface, nullptr, kPath, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  // A session bus that restarts: the next notification connects to the new one. Shown
  // notifications are gone with the old bus, and so are their actions.
  m_bus_closed = on_session_bus_closed(m_bus, [this] {
    drop_bus();
    m_bus_tried = false;
  });
  return m_bus;
}

void DesktopNotifications::show(const std::string& summary, const std::string& body,
                                std::vector<std::pair<std::string, std::string>> actions, ActionHandler on_action) {
  GDBusConnection* connection = bus();
  if (!connection) return;
  GVariantBuilder action_list;
  g_variant_builder_init(&action_list, G_VARIANT_TYPE("as"));
  for (const auto& [key, label] : actions) {
    g_variant_builder_add(&action_list, "s", key.c_str());
    g_variant_builder_add(&action_list, "s", label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(std::string(identity::kIdentifier).c_str()));
  const std::string app_name(identity::kProductName);
  // Texts from pages and servers may be anything; D-Bus strings must be UTF-8.
  g_autofree char* safe_summary = g_utf8_make_valid(summary.c_str(), static_cast<gssize>(summary.size()));
  g_autofree char* safe_body = g_utf8_make_valid(body.c_str(), static_cast<gssize>(body.size()));
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", safe_summary, safe_body,
                                       &action_list, &hints, -1);
  auto* pending = new Pending{this, m_alive, std::move(on_action)};
  g_dbus_connection_call(
      connection, kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!reply || !*pending->alive) return;
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        pending->owner->m_shown[id] = std::move(pending->on_action);
      },
      pending);
}

void DesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                     GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto it = self->m_shown.find(id);
    if (it == self->m_shown.end()) return;
    ActionHandler handler = std::move(it->second);
    self->m_shown.erase(it);
    if (handler) handler(action);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    self->m_shown.erase(id);
  }
}

}  // namespace velmora::gtk
