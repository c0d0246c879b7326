/*
 * Stands in for the desktop notification service and the file manager on a private bus. One method
 * handler serves both objects. It is registered on a BusThread, and both well-known names are then
 * requested. Each call is recorded under Recorded's lock, so a test reads or waits from its own
 * thread. Tests act as the user by emitting ActionInvoked, ActivationToken and NotificationClosed
 * from the bus thread. The BodyMarkup given at construction chooses which capabilities are
 * reported.
 */
#include "support/notification_double.hpp"

#include <stdexcept>
#include <string_view>

namespace velmora::test {

namespace {

constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kNotificationsInterface = "org.freedesktop.Notifications";

// The handler and the registrations below rely on the order of the interfaces: interfaces[0] is
// notifications and interfaces[1] is the file manager.
constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)xml";

// Why a notification closed, as the service reports it.
constexpr std::uint32_t kDismissed = 2;
// The reason sent when the application closed the notification itself through CloseNotification.
constexpr std::uint32_t kClosedByCall = 3;

}  // namespace

NotificationDouble::NotificationDouble(const std::string& bus_address, BodyMarkup markup)
    : m_markup(markup), m_bus_thread(bus_address, "the notification double") {
  GDBusConnection* const bus = m_bus_thread.connection();
  // GDBus dispatches calls to a registered object in the thread-default context of the thread that
  // registered it, so registering on the bus thread makes the handler run there.
  m_bus_thread.run([this, bus] {
    // Parsed once and shared by every double in the process.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable{
        +[](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<NotificationDouble*>(data);
          const std::string_view name(method);
          if (name == "Notify") {
            const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            gint32 timeout = 0;
            g_autoptr(GVariantIter) actions = nullptr;
            g_autoptr(GVariant) hints = nullptr;
            // The &s strings are borrowed from `parameters`, so they are copied into Notified
            // before the handler returns.
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                          &hints, &timeout);
            Notified n{.id = 0, .app_name = app, .replaces_id = replaces, .app_icon = icon, .summary = summary,
                       .body = body, .actions = {}, .desktop_entry = {}};
            for (const char* action = nullptr; g_variant_iter_next(actions, "&s", &action);) n.actions.emplace_back(action);
            const char* entry = nullptr;
            if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) n.desktop_entry = entry;
            std::uint32_t id = 0;
            self->m_recorded.change([&] {
              // The id is chosen under the lock. A replacement reuses its id, and a new
              // notification gets the record count plus 1. For example, new, then replace 1, then
              // new gives ids 1, 1 and 3.
              id = replaces != 0 ? replaces : static_cast<std::uint32_t>(self->m_notified.size() + 1);
              n.id = id;
              self->m_notified.push_back(std::move(n));
            });
            // The reply comes after the record is stored, so once the caller holds the id the test
            // can see the notification.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
          } else if (name == "CloseNotification") {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            self->m_recorded.change([&] { self->m_closed.push_back(id); });
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // The reply is sent before the signal, so the caller gets its answer before
            // NotificationClosed arrives.
            self->emit("NotificationClosed", g_variant_new("(uu)", id, kClosedByCall));
          } else if (name == "GetCapabilities") {
            self->m_recorded.change([&] { ++self->m_capability_queries; });
            // The ^as format needs arrays that end with nullptr.
            const char* plain[] = {"actions", "body", nullptr};
            const char* rendered[] = {"actions", "body", "body-hyperlinks", "body-images", "body-markup", nullptr};
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(^as)", self->m_markup == BodyMarkup::rendered ? rendered : plain));
          } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "double", "test", "1", "1.2"));
          } else if (name == "ShowItems") {
            // ^a&s borrows the strings. g_autofree frees only the array that holds them.
            g_autofree const char** uris = nullptr;
            const char* startup = nullptr;
            g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
            std::vector<std::string> items;
            for (const char** uri = uris; uri && *uri; ++uri) items.emplace_back(*uri);
            self->m_recorded.change([&] { self->m_shown_items.push_back(std::move(items)); });
            g_dbus_method_invocation_return_value(invocation, nullptr);
          }
        },
        nullptr, nullptr, {}};
    // The ids are kept so the destructor can unregister both objects.
    m_registrations.push_back(g_dbus_connection_register_object(bus, kNotificationsPath, node->interfaces[0],
                                                                &vtable, this, nullptr, nullptr));
    m_registrations.push_back(g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1",
                                                                node->interfaces[1], &vtable, this, nullptr, nullptr));
  });
  // The names are requested only after both objects exist, so a caller that finds a name also
  // finds its object. A failed call leaves result at 0, which also throws.
  for (const char* name : {"org.freedesktop.Notifications", "org.freedesktop.FileManager1"}) {
    g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
    guint32 result = 0;
    if (owned) g_variant_get(owned, "(u)", &result);
    if (result != 1) throw std::runtime_error(std::string("the notification double cannot take ") + name);
  }
}

NotificationDouble::~NotificationDouble() {
  // Unregisters on the bus thread, where the objects were registered.
  m_bus_thread.run([this] {
    for (unsigned registration : m_registrations) {
      g_dbus_connection_unregister_object(m_bus_thread.connection(), registration);
    }
  });
}

void NotificationDouble::emit(const char* signal, GVariant* parameters) {
  // With a null destination the signal is broadcast, always from the notifications path and
  // interface.
  g_dbus_connection_emit_signal(m_bus_thread.connection(), nullptr, kNotificationsPath, kNotificationsInterface, signal,
                                parameters, nullptr);
}

std::vector<Notified> NotificationDouble::notified() const {
  return m_recorded.read([&] { return m_notified; });
}

std::vector<std::uint32_t> NotificationDouble::closed() const {
  return m_recorded.read([&] { return m_closed; });
}

std::vector<std::vector<std::string>> NotificationDouble::shown_items() const {
  return m_recorded.read([&] { return m_shown_items; });
}

int NotificationDouble::capability_queries() const {
  return m_recorded.read([&] { return m_capability_queries; });
}

void NotificationDouble::invoke(std::uint32_t id, const std::string& action) {
  // Capturing by reference holds because run waits for the task to finish.
  m_bus_thread.run([&] { emit("ActionInvoked", g_variant_new("(us)", id, action.c_str())); });
}

void NotificationDouble::invoke(std::uint32_t id, const std::string& action, const std::string& activation_token) {
  m_bus_thread.run([&] {
    // The token is emitted before the action, so a listener has the token by the time
    // ActionInvoked arrives.
    emit("ActivationToken", g_variant_new("(us)", id, activation_token.c_str()));
    emit("ActionInvoked", g_variant_new("(us)", id, action.c_str()));
  });
}

void NotificationDouble::dismiss(std::uint32_t id) {
  // Sends kDismissed as the reason, not kClosedByCall.
  m_bus_thread.run([&] { emit("NotificationClosed", g_variant_new("(uu)", id, kDismissed)); });
}

bool NotificationDouble::wait(std::chrono::milliseconds timeout, const std::function<bool()>& condition) const {
  return m_recorded.wait(timeout, condition);
}

std::optional<Notified> NotificationDouble::wait_for(const std::string& summary,
                                                     std::chrono::milliseconds timeout) const {
  std::optional<Notified> found;
  // Recorded::wait calls the condition without the lock, so notified() can take the lock inside
  // it.
  wait(timeout, [&] {
    for (const Notified& n : notified()) {
      if (n.summary == summary) {
        found = n;
        return true;
      }
    }
    return false;
  });
  // The first record with a matching summary, or empty when the timeout passes first.
  return found;
}

}  // namespace velmora::test
