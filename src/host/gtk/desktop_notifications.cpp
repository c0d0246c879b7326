#include "host/gtk/desktop_notifications.hpp"

#include <algorithm>
#include <utility>

#include "core/identity.hpp"
#include "host/gtk/session_bus.hpp"

namespace velmora::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// The reply to one Notify call: which notification it names.
struct Pending {
  DesktopNotifications* owner;
  std::shared_ptr<bool> alive;
  DesktopNotifications::Key key;
};

}  // namespace

void DesktopNotifications::drop_bus() {
  m_subscription.reset();
  m_bus_closed.reset();
  m_bus.reset();
}

GDBusConnection* DesktopNotifications::bus() {
  if (m_bus_tried) return m_bus.get();
  m_bus_tried = true;
  m_bus = session_bus();
  if (!m_bus) return nullptr;
  m_subscription = SignalSubscription(
      m_bus.get(), g_dbus_connection_signal_subscribe(m_bus.get(), kService, kInterface, nullptr, kPath, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr));
  // A session bus that restarts: the next notification connects to the new one. Shown
  // notifications are gone with the old bus, and so are their actions.
  m_bus_closed = on_session_bus_closed(m_bus.get(), [this] {
    drop_bus();
    m_bus_tried = false;
    // The new service numbers its notifications afresh: an old id must not pick up a new
    // notification's actions. Their owners hear that they are closed.
    for (auto& [key, shown] : std::exchange(m_shown, {})) {
      if (shown.on_closed) shown.on_closed();
    }
  });
  return m_bus.get();
}

DesktopNotifications::Key DesktopNotifications::show(const std::string& summary, const std::string& body,
                                                     std::vector<std::pair<std::string, std::string>> actions,
                                                     ActionHandler on_action, ClosedHandler on_closed) {
  const Key key = ++m_last_key;
  GDBusConnection* connection = bus();
  if (!connection) return key;
  GVariantBuilder action_list;
  g_variant_builder_init(&action_list, G_VARIANT_TYPE("as"));
  for (const auto& [name, label] : actions) {
    g_variant_builder_add(&action_list, "s", name.c_str());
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
  m_shown.emplace(key, Shown{.id = 0, .close_requested = false, .on_action = std::move(on_action), .on_closed = std::move(on_closed)});
  g_dbus_connection_call(
      connection, kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!*pending->alive) return;
        guint32 id = 0;
        if (reply) g_variant_get(reply, "(u)", &id);
        pending->owner->shown(pending->key, id);
      },
      new Pending{this, m_alive, key});
  return key;
}

void DesktopNotifications::shown(Key key, std::uint32_t id) {
  auto it = m_shown.find(key);
  if (it == m_shown.end()) return;
  if (id == 0 || it->second.close_requested) {
    // Not shown at all, or no longer wanted.
    if (id != 0) close_on_service(id);
    m_shown.erase(it);
    return;
  }
  it->second.id = id;
}

void DesktopNotifications::close(Key key) {
  auto it = m_shown.find(key);
  if (it == m_shown.end()) return;
  if (it->second.id == 0) {
    // Closed once the service has said which notification it is.
    it->second = Shown{.id = 0, .close_requested = true, .on_action = {}, .on_closed = {}};
    return;
  }
  close_on_service(it->second.id);
  m_shown.erase(it);
}

void DesktopNotifications::close_on_service(std::uint32_t id) {
  if (!m_bus) return;
  g_dbus_connection_call(m_bus.get(), kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

std::map<DesktopNotifications::Key, DesktopNotifications::Shown>::iterator DesktopNotifications::find_id(
    std::uint32_t id) {
  if (id == 0) return m_shown.end();
  return std::ranges::find_if(m_shown, [id](const auto& entry) { return entry.second.id == id; });
}

void DesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                     GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto it = self->find_id(id);
    if (it == self->m_shown.end()) return;
    // A copy: the handler may close the notification, which forgets it.
    const ActionHandler handler = it->second.on_action;
    if (handler) handler(action);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto it = self->find_id(id);
    if (it == self->m_shown.end()) return;
    ClosedHandler handler = std::move(it->second.on_closed);
    self->m_shown.erase(it);
    if (handler) handler();
  }
}

}  // namespace velmora::gtk
