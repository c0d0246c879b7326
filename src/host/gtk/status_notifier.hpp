#pragma once
// The tray icon as a StatusNotifierItem on the session bus (the notification-area protocol
// of today's Linux panels), with its menu exported over com.canonical.dbusmenu. The item
// registers with org.kde.StatusNotifierWatcher whenever one appears, so a panel that
// restarts finds it again.

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/rgba_image.hpp"
#include "glib/glib_id.hpp"
#include "glib/gobject_ptr.hpp"
#include "host/tray.hpp"

namespace velmora::gtk {

class StatusNotifierItem {
 public:
  struct Handlers {
    std::function<void()> activate;            // a primary click
    std::function<void()> secondary_activate;  // a middle click
    std::function<void(std::string_view item_id)> menu_item;
    // A watcher appeared (true) or left the bus (false).
    std::function<void(bool present)> watcher_changed;
    // A panel is about to show the menu.
    std::function<void()> menu_opening;
  };

  // Exports the item and its menu on `bus`, starts watching for a watcher and returns with
  // watcher_present() already telling whether one is on the bus.
  static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* bus, std::string_view id,
                                                            const host::TrayOptions& options, Handlers handlers);
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Each change is announced with NewIcon, or NewTitle and NewToolTip.
  // The icon (32 pixels) and the same icon at the other sizes offered, all as IconPixmap.
  void set_images(const RgbaImage& image, const std::vector<RgbaImage>& other_sizes);
  void set_tooltip(std::string_view tooltip);
  // The check mark of menu item `id` (a check item); announced to the panel at once.
  void set_item_checked(std::string_view id, bool checked);
  bool watcher_present() const { return !m_watcher_owner.empty(); }
  // The activation token a panel provided (ProvideXdgActivationToken) just before the click
  // now being handled, or "" when none came within kActivationTokenLifetime. Taken once.
  std::string take_activation_token();
  static constexpr std::chrono::seconds kActivationTokenLifetime{5};

  static constexpr const char* kObjectPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";

 private:
  StatusNotifierItem(GDBusConnection* bus, std::string id, Handlers handlers);
  GVariant* property(const char* name) const;
  void emit(const char* signal);
  void register_with_watcher();

  static void on_method_call(GDBusConnection*, const char* sender, const char* path, const char* interface,
                             const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                             gpointer data);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                   const char* name, GError** error, gpointer data);
  static void on_item_activated(DbusmenuMenuitem*, guint timestamp, gpointer data);
  static gboolean on_about_to_show(DbusmenuMenuitem*, gpointer data);
  static void on_name_acquired(GDBusConnection*, const char* name, gpointer data);
  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner, gpointer data);
  static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer data);

  glib::GObjectPtr<GDBusConnection> m_bus;
  std::string m_id;
  std::string m_bus_name;
  Handlers m_handlers;
  std::vector<RgbaImage> m_images;  // smallest first
  // The program's icon name when the icon theme has it, else "" (panels then use the pixmaps).
  std::string m_icon_name;
  std::string m_tooltip;
  bool m_name_acquired = false;
  std::string m_watcher_owner;    // unique name of the watcher on the bus, "" when none
  std::string m_registered_with;  // the watcher this item registered with
  std::string m_activation_token;
  std::chrono::steady_clock::time_point m_activation_token_at{};

  // Each menu item's id, reached from its activation signal: declared before the menu
  // server, whose items point into it, so that it goes after them.
  std::vector<std::unique_ptr<std::pair<StatusNotifierItem*, std::string>>> m_menu_items;
  glib::GObjectPtr<DbusmenuServer> m_menu_server;
  std::vector<std::pair<std::string, glib::GObjectPtr<DbusmenuMenuitem>>> m_menu_entries;  // by id, for check marks
  // Declared last, so given back first: no bus callback reaches a half-destroyed item.
  glib::ObjectRegistration m_registration;
  glib::BusNameOwnership m_name_owner;
  glib::BusNameWatch m_watcher_watch;
};

// The pixels of `image` as a StatusNotifierItem pixmap wants them: ARGB32 words in network
// byte order, so each pixel's bytes are alpha, red, green, blue.
std::vector<std::uint8_t> argb32_network_order(const RgbaImage& image);

}  // namespace velmora::gtk
