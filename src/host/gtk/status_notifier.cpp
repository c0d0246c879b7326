/*
 * Publishes the tray icon as a StatusNotifierItem. create exports an object whose properties are
 * answered on demand from the stored images, tooltip and icon name, builds the dbusmenu tree,
 * claims the item's bus name and watches for a watcher. register_with_watcher acts only once the
 * name is held and a watcher owner is known. The setters change stored state and broadcast the
 * matching New* signal so panels read it again. Panel calls and menu clicks come back through
 * static callbacks whose user data is the item, or a per-entry id pair, and reach the Handlers.
 */
#include "host/gtk/status_notifier.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/identity.hpp"

namespace velmora::gtk {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// How long the start may wait for the bus to say whether a watcher is there.
constexpr int kNameQueryTimeoutMs = 2000;

// Every property is read-only, so the vtable needs no setter; property() answers each name listed
// here.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface_info() {
  // Parsed once on first use and kept for the life of the process; the XML holds a single
  // interface, hence index 0. A parse failure gives null, and create then fails.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node ? node->interfaces[0] : nullptr;
}

// An empty a(iiay), used for the overlay, attention and tooltip icons, which have no pixmaps.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Builds IconPixmap with one (width, height, bytes) entry per image, in m_images order. The
// floating children are consumed by the enclosing array; an empty list gives an empty array.
GVariant* pixmaps(const std::vector<RgbaImage>& images) {
  std::vector<GVariant*> pixmap;
  for (const RgbaImage& image : images) {
    const std::vector<std::uint8_t> argb = argb32_network_order(image);
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    pixmap.push_back(
        g_variant_new("(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height), bytes));
  }
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), pixmap.data(), pixmap.size());
}

// Merges the main image into the other sizes and orders them by width; the stable sort keeps equal
// widths in input order, with the main image last among them. Example: other sizes 64 and 16 wide
// with a 32-wide image give 16, 32, 64.
std::vector<RgbaImage> by_size(const RgbaImage& image, const std::vector<RgbaImage>& other_sizes) {
  std::vector<RgbaImage> images = other_sizes;
  images.push_back(image);
  std::ranges::stable_sort(images, {}, &RgbaImage::width);
  return images;
}

// The installed icon's name, when the icon theme (the XDG data directories' icons) has it.
std::string installed_icon_name() {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  const std::string name(identity::kIdentifier);
  // Looked up only in create, so a theme icon installed later is not noticed.
  return theme && gtk_icon_theme_has_icon(theme, name.c_str()) ? name : std::string();
}

// The unique name owning `name`, or "" when nobody does.
std::string name_owner(GDBusConnection* bus, const char* name) {
  // Blocks for up to kNameQueryTimeoutMs; a timeout or error leaves reply null and the result
  // empty, as if no watcher were there.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kNameQueryTimeoutMs, nullptr, nullptr);
  const char* owner = nullptr;
  if (reply) g_variant_get(reply, "(&s)", &owner);
  return owner ? owner : "";
}

}  // namespace

// Reorders each 4-byte RGBA pixel to A, R, G, B: bytes 10, 20, 30, 255 become 255, 10, 20, 30.
// Trailing bytes short of a full pixel stay zero, so the output keeps the input's size.
std::vector<std::uint8_t> argb32_network_order(const RgbaImage& image) {
  std::vector<std::uint8_t> out(image.pixels.size());
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    out[i] = image.pixels[i + 3];
    out[i + 1] = image.pixels[i];
    out[i + 2] = image.pixels[i + 1];
    out[i + 3] = image.pixels[i + 2];
  }
  return out;
}

// Takes its own reference on the bus, so the item keeps the connection alive whatever the caller
// does with its own.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, std::string id, Handlers handlers)
    : m_bus(glib::GObjectPtr<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(bus)))),
      m_id(std::move(id)),
      // The protocol's name for an item: one per process and item.
      m_bus_name("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"),
      m_handlers(std::move(handlers)) {}

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* bus, std::string_view id,
                                                                       const host::TrayOptions& options,
                                                                       Handlers handlers) {
  // Built with new because the constructor is private; every field a property read needs is filled
  // in before the object is exported.
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(bus, std::string(id), std::move(handlers)));
  item->m_images = by_size(options.image, options.other_sizes);
  item->m_icon_name = installed_icon_name();
  item->m_tooltip = options.tooltip;

  // Static so that it outlives the registration; there is no set_property handler because every
  // property is read-only.
  static const GDBusInterfaceVTable vtable{on_method_call, on_get_property, nullptr, {}};
  GDBusInterfaceInfo* info = item_interface_info();
  if (!info) return fail("the status notifier interface description does not parse");
  g_autoptr(GError) error = nullptr;
  // The raw item pointer is the callbacks' user data, which is why m_registration is declared to
  // be released before the rest of the item.
  item->m_registration = glib::ObjectRegistration(
      bus, g_dbus_connection_register_object(bus, kObjectPath, info, &vtable, item.get(), nullptr, &error));
  if (!item->m_registration) return fail(std::string("cannot export the tray icon: ") + error->message);

  // The menu: a root whose children are the items, in order.
  item->m_menu_server = glib::adopt(dbusmenu_server_new(kMenuPath));
  // The local references to root and each child drop at scope end; the server keeps the root, and
  // the root keeps its children.
  auto root = glib::adopt(dbusmenu_menuitem_new());
  for (const host::TrayMenuItem& entry : options.menu) {
    auto child = glib::adopt(dbusmenu_menuitem_new());
    // dbusmenu labels mark the access key with an underscore too.
    dbusmenu_menuitem_property_set(child.get(), DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
    if (entry.kind == host::TrayMenuItem::Kind::check) {
      dbusmenu_menuitem_property_set(child.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
      dbusmenu_menuitem_property_set_int(child.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                         entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                       : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    }
    // A second reference per child, stored with its id so that set_item_checked can reach it
    // later.
    item->m_menu_entries.emplace_back(entry.id, glib::GObjectPtr<DbusmenuMenuitem>(DBUSMENU_MENUITEM(g_object_ref(child.get()))));
    // Held through unique_ptr so each pair's address stays fixed as the vector grows; that address
    // is the activation signal's user data.
    item->m_menu_items.push_back(std::make_unique<std::pair<StatusNotifierItem*, std::string>>(item.get(), entry.id));
    g_signal_connect(child.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated),
                     item->m_menu_items.back().get());
    dbusmenu_menuitem_child_append(root.get(), child.get());
  }
  // Connected on the root alone, so menu_opening fires when the top-level menu is about to show.
  g_signal_connect(root.get(), DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(on_about_to_show), item.get());
  dbusmenu_server_set_root(item->m_menu_server.get(), root.get());

  // Only acquisition is reported; on_name_acquired then sets m_name_acquired and tries to
  // register.
  item->m_name_owner = glib::BusNameOwnership(g_bus_own_name_on_connection(
      bus, item->m_bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired, nullptr, item.get(), nullptr));
  // Known before the start goes on, so that the window's first showing can depend on it;
  // the watch below then follows every later change.
  item->m_watcher_owner = name_owner(bus, kWatcherName);
  // The watch also reports the current state once at start. Since m_watcher_owner is already set
  // from the query, that first report finds no change and calls no watcher_changed, whether a
  // watcher is there or not.
  item->m_watcher_watch = glib::BusNameWatch(g_bus_watch_name_on_connection(
      bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared, on_watcher_vanished, item.get(), nullptr));
  return item;
}

std::string StatusNotifierItem::take_activation_token() {
  // The token is taken even when stale, so it never serves two clicks. Example: a token stored at
  // 10 s and taken at 16 s is discarded, since 6 s exceeds the 5 s lifetime.
  std::string token = std::exchange(m_activation_token, {});
  // A token the panel sent with a click that never came is not kept for a later one.
  if (std::chrono::steady_clock::now() - m_activation_token_at > kActivationTokenLifetime) return {};
  return token;
}

void StatusNotifierItem::set_images(const RgbaImage& image, const std::vector<RgbaImage>& other_sizes) {
  m_images = by_size(image, other_sizes);
  // The signal carries no data; panels read IconPixmap again through property().
  emit("NewIcon");
}

void StatusNotifierItem::set_tooltip(std::string_view tooltip) {
  m_tooltip = tooltip;
  // Title mirrors the tooltip text, so both signals are sent.
  emit("NewTitle");
  emit("NewToolTip");
}

// Every entry with this id is updated; an unknown id changes nothing.
void StatusNotifierItem::set_item_checked(std::string_view id, bool checked) {
  for (const auto& [entry_id, menu_item] : m_menu_entries) {
    if (entry_id != id) continue;
    dbusmenu_menuitem_property_set_int(menu_item.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                               : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  }
}

gboolean StatusNotifierItem::on_about_to_show(DbusmenuMenuitem*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  if (self->m_handlers.menu_opening) self->m_handlers.menu_opening();
  // The menu has no parts that are built only when it opens.
  return FALSE;
}

void StatusNotifierItem::emit(const char* signal) {
  // A null destination broadcasts to every listener; the New* signals carry no arguments.
  g_dbus_connection_emit_signal(m_bus.get(), nullptr, kObjectPath, kItemInterface, signal, nullptr, nullptr);
}

void StatusNotifierItem::register_with_watcher() {
  // Once per appearance of a watcher: the name-acquired and watcher-appeared callbacks
  // both lead here, in either order.
  if (!m_name_acquired || m_watcher_owner.empty() || m_registered_with == m_watcher_owner) return;
  // Recorded before the call, so a second trigger for the same watcher returns early even while
  // the call is still in flight.
  m_registered_with = m_watcher_owner;
  // A refusal leaves the item unregistered until the next watcher; nothing to do about it.
  g_dbus_connection_call(m_bus.get(), kWatcherName, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
}

// Returns a new floating value on each read, or null for an unknown name, which on_get_property
// turns into an error. Status is always Active and WindowId always 0.
GVariant* StatusNotifierItem::property(const char* name) const {
  const std::string_view n(name);
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(m_id.c_str());
  if (n == "Title") return g_variant_new_string(m_tooltip.c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "IconPixmap") return pixmaps(m_images);
  if (n == "IconName") return g_variant_new_string(m_icon_name.c_str());
  if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return no_pixmaps();
  // The tooltip tuple: no icon name, no pixmaps, the tooltip text as its title and an empty body.
  if (n == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), m_tooltip.c_str(), "");
  if (n == "IconThemePath" || n == "OverlayIconName" || n == "AttentionIconName" ||
      n == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  return nullptr;
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // Answered first: a handler may end the program.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  const std::string_view m(method);
  if (m == "ProvideXdgActivationToken") {
    // A Wayland panel hands over the activation token of the click it is about to report.
    const char* token = nullptr;
    g_variant_get(parameters, "(&s)", &token);
    // Overwrites any earlier token and restarts its lifetime.
    self->m_activation_token = token;
    self->m_activation_token_at = std::chrono::steady_clock::now();
  } else if (m == "Activate") {
    if (self->m_handlers.activate) self->m_handlers.activate();
  } else if (m == "SecondaryActivate") {
    if (self->m_handlers.secondary_activate) self->m_handlers.secondary_activate();
  }
  // ContextMenu: the panel shows the exported menu itself. Scroll: nothing to scroll.
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                              const char* name, GError** error, gpointer data) {
  GVariant* value = static_cast<StatusNotifierItem*>(data)->property(name);
  if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return value;
}

void StatusNotifierItem::on_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
  auto* target = static_cast<std::pair<StatusNotifierItem*, std::string>*>(data);
  // The pair holds the item and the entry's id as given to create.
  if (target->first->m_handlers.menu_item) target->first->m_handlers.menu_item(target->second);
}

void StatusNotifierItem::on_name_acquired(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->m_name_acquired = true;
  self->register_with_watcher();
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // Read before the owner is stored, so watcher_changed(true) fires only when no owner was known
  // before.
  const bool was_present = self->watcher_present();
  self->m_watcher_owner = owner;
  self->register_with_watcher();
  if (!was_present && self->m_handlers.watcher_changed) self->m_handlers.watcher_changed(true);
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const bool was_present = self->watcher_present();
  self->m_watcher_owner.clear();
  // Clearing the record lets the next watcher, whatever its unique name, get a fresh registration.
  self->m_registered_with.clear();
  if (was_present && self->m_handlers.watcher_changed) self->m_handlers.watcher_changed(false);
}

}  // namespace velmora::gtk
