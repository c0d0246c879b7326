#include "host/gtk/launcher_entry.hpp"

#include <string>

#include "core/identity.hpp"
#include "glib/sources.hpp"
#include "host/gtk/session_bus.hpp"

namespace velmora::gtk {

namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="com.canonical.Unity.LauncherEntry">
    <method name="Query">
      <arg name="app_uri" type="s" direction="out"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
    <signal name="Update">
      <arg name="app_uri" type="s"/>
      <arg name="properties" type="a{sv}"/>
    </signal>
  </interface>
</node>)";

std::string app_uri() { return "application://" + std::string(identity::kIdentifier) + ".desktop"; }

}  // namespace

Result<std::unique_ptr<LauncherEntry>> LauncherEntry::create() {
  glib::GObjectPtr<GDBusConnection> shared_bus = session_bus();
  if (!shared_bus) return fail("no session bus");
  GDBusConnection* bus = shared_bus.get();
  std::unique_ptr<LauncherEntry> entry(new LauncherEntry(std::move(shared_bus)));
  entry->m_bus_closed = on_session_bus_closed(bus, [self = entry.get()] { self->drop_bus(); });

  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable{
      +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
          GDBusMethodInvocation* invocation, gpointer data) {
        const auto* self = static_cast<const LauncherEntry*>(data);
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(s@a{sv})", app_uri().c_str(), self->properties()));
      },
      nullptr, nullptr, {}};
  // Query is a convenience for docks; the count still goes out as signals without it.
  if (node) {
    entry->m_registration = glib::ObjectRegistration(
        bus, g_dbus_connection_register_object(bus, kObjectPath, node->interfaces[0], &vtable, entry.get(), nullptr,
                                               nullptr));
  }
  entry->m_name_changes =
      on_name_owner_changed(bus, nullptr, [self = entry.get()](std::string_view, std::string_view old_owner,
                                                               std::string_view new_owner) {
        // Only an appearance: a name let go of or handed on brings no new listener.
        if (!old_owner.empty() || new_owner.empty()) return;
        if (self->m_count == 0 || self->m_resend) return;
        self->m_resend = glib::timeout(kResendDelay, [self] {
          self->m_resend.forget();
          if (self->m_count != 0) self->send();
        });
      });
  return entry;
}

void LauncherEntry::drop_bus() {
  m_resend.reset();
  m_name_changes.reset();
  m_registration.reset();
  m_bus_closed.reset();
  m_bus.reset();
}

GVariant* LauncherEntry::properties() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "count", g_variant_new_int64(m_count));
  g_variant_builder_add(&builder, "{sv}", "count-visible", g_variant_new_boolean(m_count != 0));
  return g_variant_builder_end(&builder);
}

void LauncherEntry::set_count(std::uint32_t count) {
  m_count = count;
  send();
}

void LauncherEntry::send() {
  if (!m_bus) return;
  g_dbus_connection_emit_signal(m_bus.get(), nullptr, kObjectPath, kInterface, "Update",
                                g_variant_new("(s@a{sv})", app_uri().c_str(), properties()), nullptr);
}

}  // namespace velmora::gtk
