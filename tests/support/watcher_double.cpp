/*
 * Plays the StatusNotifierWatcher on a test bus and also acts as a tray host toward the program's
 * item. The constructor subscribes to every StatusNotifierItem signal and records each signal's
 * count and arrival time. start registers the watcher object and takes the watcher name, stop
 * releases both, and the destructor stops and then unsubscribes. Registrations, counts and times
 * live in m_recorded, which the bus callbacks change and the tests read. call, property,
 * menu_items and click_menu_item query the item directly over the same connection.
 */
#include "support/watcher_double.hpp"


namespace velmora::test {

namespace {

constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

}  // namespace

WatcherDouble::WatcherDouble(const std::string& bus_address)
    : m_bus_thread(bus_address, "the watcher double"), m_bus(m_bus_thread.connection()) {
  m_bus_thread.run([this] {
    // A null sender, path, member and argument match every signal on that interface from any peer,
    // so each member name gets its own counter.
    m_subscription = g_dbus_connection_signal_subscribe(
        m_bus, nullptr, "org.kde.StatusNotifierItem", nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, const char*, const char* member, GVariant*, gpointer data) {
          static_cast<WatcherDouble*>(data)->record_signal(member);
        },
        this, nullptr);
  });
}

WatcherDouble::~WatcherDouble() {
  stop();
  m_bus_thread.run([this] { g_dbus_connection_signal_unsubscribe(m_bus, m_subscription); });
}

void WatcherDouble::start() {
  m_bus_thread.run([this] {
    // Parsed once and shared by all instances; the handlers find their own instance through the
    // user data passed at registration.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable{
        +[](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<WatcherDouble*>(data);
          // Only item registrations are recorded; RegisterStatusNotifierHost gets an empty reply
          // and nothing more.
          if (std::string_view(method) == "RegisterStatusNotifierItem") {
            const char* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            self->m_recorded.change([&] { self->m_registrations.emplace_back(service); });
          }
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        +[](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
            gpointer data) -> GVariant* {
          auto* self = static_cast<WatcherDouble*>(data);
          const std::string_view n(name);
          // Host registration always reads true and the version reads 0; the one remaining
          // declared property, RegisteredStatusNotifierItems, is the list of services registered
          // so far, in order.
          if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
          if (n == "ProtocolVersion") return g_variant_new_int32(0);
          GVariantBuilder items;
          g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
          for (const auto& item : self->registrations()) g_variant_builder_add(&items, "s", item.c_str());
          return g_variant_builder_end(&items);
        },
        nullptr,
        {}};
    m_registration = g_dbus_connection_register_object(m_bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                       this, nullptr, nullptr);
  });
  g_autoptr(GVariant) owned = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u));
  // Only a missing reply to RequestName throws.
  if (!owned) throw std::runtime_error("the watcher double cannot take its name");
}

void WatcherDouble::stop() {
  // Zero means the watcher was never started or is already stopped, so a second call, or the
  // destructor after an explicit stop, does nothing.
  if (!m_registration) return;
  g_autoptr(GVariant) released = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "ReleaseName", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"));
  m_bus_thread.run([this] {
    g_dbus_connection_unregister_object(m_bus, m_registration);
    m_registration = 0;
  });
}

void WatcherDouble::record_signal(const char* member) {
  // The time is taken before m_recorded is changed, so it marks when the signal arrived rather
  // than when the record could be updated.
  const auto now = std::chrono::system_clock::now();
  m_recorded.change([&] {
    ++m_signals[member];
    m_signal_times[member].push_back(now);
  });
}

std::vector<std::string> WatcherDouble::registrations() const {
  return m_recorded.read([&] { return m_registrations; });
}

int WatcherDouble::signal_count(const std::string& member) const {
  return m_recorded.read([&] {
    auto it = m_signals.find(member);
    // A member never seen counts 0, just as signal_times gives an empty list for it.
    return it == m_signals.end() ? 0 : it->second;
  });
}

std::vector<std::chrono::system_clock::time_point> WatcherDouble::signal_times(const std::string& member) const {
  return m_recorded.read([&] {
    auto it = m_signal_times.find(member);
    return it == m_signal_times.end() ? std::vector<std::chrono::system_clock::time_point>{} : it->second;
  });
}

bool WatcherDouble::wait(std::chrono::milliseconds timeout, const std::function<bool()>& condition) {
  return m_recorded.wait(timeout, condition);
}

GVariant* WatcherDouble::call(const std::string& destination, const std::string& path, const std::string& interface,
                              const std::string& method, GVariant* parameters, std::string* error) {
  g_autoptr(GError) failure = nullptr;
  // Ten-second timeout; the caller owns a non-null reply, and on failure `error`, when given,
  // receives GLib's message or "no reply".
  GVariant* reply = g_dbus_connection_call_sync(m_bus, destination.c_str(), path.c_str(), interface.c_str(),
                                                method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                                                nullptr, &failure);
  if (!reply && error) *error = failure ? failure->message : "no reply";
  return reply;
}

GVariant* WatcherDouble::property(const std::string& destination, const std::string& path,
                                  const std::string& interface, const std::string& name) {
  g_autoptr(GVariant) reply = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", interface.c_str(), name.c_str()));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  // Properties.Get replies with (v); this unwraps it so the caller gets the property's own value,
  // which the caller must unref.
  g_variant_get(reply, "(v)", &value);
  return value;
}

std::vector<WatcherDouble::MenuItem> WatcherDouble::menu_items(const std::string& item) {
  // Parent 0 with depth -1 asks for the whole tree; the reply is (revision, (id, properties,
  // children)).
  g_autoptr(GVariant) layout = call(item, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                    g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  std::vector<MenuItem> items;
  if (!layout) return items;
  // Child 1 is the root layout, and its child 2 holds the boxed top-level entries; only that level
  // is listed, and grandchildren are read and dropped.
  g_autoptr(GVariant) root = g_variant_get_child_value(layout, 1);
  g_autoptr(GVariant) children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    g_autoptr(GVariant) boxed = g_variant_get_child_value(children, i);
    g_autoptr(GVariant) child = g_variant_get_variant(boxed);
    int id = 0;
    g_autoptr(GVariant) properties = nullptr;
    g_autoptr(GVariant) grandchildren = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &id, &properties, &grandchildren);
    // Missing properties keep these defaults: an entry without toggle-type gives "" and a
    // toggle-state of -1.
    const char* label = "";
    g_variant_lookup(properties, "label", "&s", &label);
    const char* toggle_type = "";
    g_variant_lookup(properties, "toggle-type", "&s", &toggle_type);
    gint32 toggle_state = -1;
    g_variant_lookup(properties, "toggle-state", "i", &toggle_state);
    items.push_back({id, label, toggle_type, toggle_state});
  }
  return items;
}

bool WatcherDouble::click_menu_item(const std::string& item, int id) {
  g_autoptr(GVariant) reply = call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                                   g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  return reply != nullptr;
}

}  // namespace velmora::test
