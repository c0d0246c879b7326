#pragma once
// host::Tray on Linux desktops. A StatusNotifierItem where a watcher is on the session bus;
// otherwise GTK's status icon, which docks into an XEmbed system tray when the screen has
// one. The icon moves between the two as watchers come and go, and as the session bus goes
// away and comes back: the item is exported again on the new bus. Watchers, the bus and
// the XEmbed tray's selection are followed, and each change of shown() is reported.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "glib/glib_id.hpp"
#include "glib/gobject_ptr.hpp"
#include "host/gtk/status_notifier.hpp"
#include "host/tray.hpp"

namespace velmora::gtk {

class Tray final : public host::Tray {
 public:
  // Runs the handling of a click with the activation token that came with it ("" when none).
  using ActivationScope = std::function<void(std::string token, const std::function<void()>& run)>;

  // Without a session bus only the status icon is tried.
  static Result<std::unique_ptr<Tray>> create(host::TrayOptions options, ActivationScope activation_scope = {});
  ~Tray() override;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  std::string_view id() const override { return m_options.id; }
  Result<void> set_image(const RgbaImage& image, const std::vector<RgbaImage>& other_sizes) override;
  Result<void> set_tooltip(std::string_view tooltip) override;
  bool shown() const override;
  Result<void> set_item_checked(std::string_view id, bool checked) override;

 private:
  explicit Tray(host::TrayOptions options) : m_options(std::move(options)) {}
  void report_click();
  // Runs `handle` with the item's pending activation token, if any.
  void with_activation_token(const std::function<void()>& handle);
  void use_status_icon(bool use);
  // Exports the item on `bus` and follows the bus's end.
  Result<void> export_item(glib::GObjectPtr<GDBusConnection> bus);
  void drop_item();
  // Reports a change of shown() since the last report.
  void update_shown();
  static gboolean on_reconnect(gpointer data);
  static void on_xembed_tray_owner_change(GtkClipboard*, GdkEvent*, gpointer data);

  static void on_menu_item_activate(GtkMenuItem* item, gpointer data);
  static void on_activate(GtkStatusIcon* icon, gpointer data);
  static void on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer data);
  void report_menu_opening();

  host::TrayOptions m_options;  // image and tooltip kept current
  ActivationScope m_activation_scope;
  std::unique_ptr<StatusNotifierItem> m_item;
  glib::GObjectPtr<GDBusConnection> m_bus;  // the item's, while it is exported
  glib::SignalHandler m_bus_closed;
  glib::SourceId m_reconnect;                     // tries the bus again while it is gone
  glib::GObjectPtr<GtkStatusIcon> m_status_icon;  // while no watcher is on the bus
  glib::GObjectPtr<GtkWidget> m_menu;             // its pop-up menu
  glib::SignalHandler m_xembed_tray_changed;      // the XEmbed tray's selection changed owner (X11)
  bool m_shown = false;                     // as last reported
  std::map<std::string, GtkWidget*, std::less<>> m_menu_widgets;  // the pop-up menu's items by id
};

// Whether the screen has an XEmbed system tray (an owner of _NET_SYSTEM_TRAY_S<screen>).
bool xembed_tray_present();

}  // namespace velmora::gtk
