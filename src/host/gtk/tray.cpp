/*
 * Puts the program's icon in a Linux tray in one of two ways: a StatusNotifierItem exported on the
 * session bus, or GTK's status icon with its own pop-up menu built from the options' menu entries.
 * create exports the item first, then builds the menu, then shows the status icon only when there
 * is no item or no watcher. The item's watcher changes and the bus's closing switch between the
 * two, and a one-second timer exports the item again once a bus is back. Those paths and the
 * XEmbed tray selection's owner changes all end in update_shown, which reports shown() only when
 * it differs from the last report. The setters keep m_options current, so a status icon made later
 * takes the latest image and tooltip.
 */
#include "host/gtk/tray.hpp"

#include <gdk/gdkx.h>

#include <algorithm>

#include "core/identity.hpp"

#include "host/gtk/pixbuf.hpp"
#include "host/gtk/session_bus.hpp"

// GtkStatusIcon is deprecated in GTK 3 but is the ready XEmbed tray client, and the only
// one; this file is where it is used.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace velmora::gtk {

namespace {

// The selection an XEmbed system tray owns on the default screen; empty off X11.
std::string xembed_tray_selection(GdkDisplay* display) {
  // Without an X11 display there is no XEmbed selection, and the empty result tells callers to
  // skip it. The screen number comes from Xlib, so screen 0 gives _NET_SYSTEM_TRAY_S0.
  if (!display || !GDK_IS_X11_DISPLAY(display)) return {};
  return "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(GDK_DISPLAY_XDISPLAY(display)));
}

}  // namespace

bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  const std::string selection = xembed_tray_selection(display);
  if (selection.empty()) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // An owner of the selection's atom is a running tray; None means this screen has none.
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

Result<std::unique_ptr<Tray>> Tray::create(host::TrayOptions options, ActivationScope activation_scope) {
  // The constructor is private, hence new rather than make_unique. The Tray lives on the heap, so
  // self stays the same address for the lambdas and signal handlers below after the unique_ptr is
  // returned.
  std::unique_ptr<Tray> tray(new Tray(std::move(options)));
  Tray* self = tray.get();
  self->m_activation_scope = std::move(activation_scope);

  // Without a session bus no item is exported and only the status icon is used; an export error is
  // returned from create by TRY.
  if (auto bus = session_bus()) TRY(self->export_item(std::move(bus)));

  // The menu serves only the status icon, but it is built even when the item is exported, because
  // the icon may be needed later.
  self->m_menu = glib::ref_sink(gtk_menu_new());
  for (const host::TrayMenuItem& entry : self->m_options.menu) {
    GtkWidget* widget = nullptr;
    if (entry.kind == host::TrayMenuItem::Kind::check) {
      widget = gtk_check_menu_item_new_with_mnemonic(entry.text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked);
    } else {
      widget = gtk_menu_item_new_with_mnemonic(entry.text.c_str());
    }
    // Widgets are kept by id so set_item_checked can change a mark later; with two entries of the
    // same id the later widget replaces the earlier one in the map. The id is also stored on the
    // widget, freed with it, for on_menu_item_activate to read back.
    self->m_menu_widgets[entry.id] = widget;
    g_object_set_data_full(G_OBJECT(widget), "velmora-item-id", g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(on_menu_item_activate), self);
    gtk_menu_shell_append(GTK_MENU_SHELL(self->m_menu.get()), widget);
    gtk_widget_show(widget);
  }
  // The status icon's menu opening is reported the same way as the item's menu_opening callback.
  g_signal_connect_swapped(self->m_menu.get(), "show", G_CALLBACK(+[](gpointer data) {
                             static_cast<Tray*>(data)->report_menu_opening();
                           }),
                           self);
  // The status icon shows only when there is no item or the item's watcher is absent.
  self->use_status_icon(!self->m_item || !self->m_item->watcher_present());
  // A tray that starts or exits changes the selection's owner.
  GdkDisplay* display = gdk_display_get_default();
  // Off X11 the selection is empty and no owner change is followed.
  if (const std::string selection = xembed_tray_selection(display); !selection.empty()) {
    GtkClipboard* tray_selection = gtk_clipboard_get_for_display(display, gdk_atom_intern(selection.c_str(), FALSE));
    self->m_xembed_tray_changed = glib::SignalHandler(
        G_OBJECT(tray_selection),
        g_signal_connect(tray_selection, "owner-change", G_CALLBACK(on_xembed_tray_owner_change), self));
  }
  // Records the starting state without reporting it; update_shown reports only later changes.
  self->m_shown = self->shown();
  return tray;
}

Result<void> Tray::export_item(glib::GObjectPtr<GDBusConnection> bus) {
  Tray* self = this;
  // Each of the item's callbacks runs its handler through with_activation_token, so it runs in the
  // scope given to create. The item's secondary activation is reported as a released middle-button
  // click.
  m_item = TRY(StatusNotifierItem::create(
        bus.get(), identity::kIdentifier, self->m_options,
        {.activate = [self] { self->with_activation_token([self] { self->report_click(); }); },
         .secondary_activate =
             [self] {
               self->with_activation_token([self] {
                 if (self->m_options.on_event) {
                   self->m_options.on_event({.kind = host::TrayEvent::Kind::click,
                                             .button = host::TrayEvent::Button::middle,
                                             .state = host::TrayEvent::State::released});
                 }
               });
             },
         .menu_item =
             [self](std::string_view id) {
               self->with_activation_token([self, id] {
                 if (self->m_options.on_menu_item) self->m_options.on_menu_item(id);
               });
             },
         .watcher_changed =
             [self](bool present) {
               // A watcher appearing hides the status icon, and one leaving shows it.
               self->use_status_icon(!present);
               self->update_shown();
             },
         .menu_opening = [self] { self->report_menu_opening(); }}));
  // Gone with the bus: the icon falls back (closing then minimises where no tray is left),
  // and the bus is tried again each second until it is back.
  m_bus_closed = on_session_bus_closed(bus.get(), [this] {
    // The item and the closed-bus handler go with the bus before the icon shows. The check keeps
    // at most one reconnect timer running.
    drop_item();
    use_status_icon(true);
    if (!m_reconnect) m_reconnect = glib::SourceId(g_timeout_add_seconds(1, on_reconnect, this));
    update_shown();
  });
  // The bus is kept only once the export has succeeded.
  m_bus = std::move(bus);
  return {};
}

void Tray::drop_item() {
  // The item goes before the bus it was exported on.
  m_item.reset();
  m_bus_closed.reset();
  m_bus.reset();
}

gboolean Tray::on_reconnect(gpointer data) {
  auto* self = static_cast<Tray*>(data);
  auto bus = session_bus();
  // Still no bus: the timer keeps its source and tries again a second later.
  if (!bus) return G_SOURCE_CONTINUE;
  // A bus that refuses the item now is not retried: there is no reason it would accept it
  // later, and the status icon stays.
  if (!self->export_item(std::move(bus))) self->drop_item();
  // After a good export the watcher decides between the icon and the item, as in create.
  if (self->m_item) self->use_status_icon(!self->m_item->watcher_present());
  // m_reconnect is cleared so that a later closing of the bus passes the check in export_item and
  // starts a new timer.
  self->m_reconnect.forget();
  self->update_shown();
  return G_SOURCE_REMOVE;
}

void Tray::on_xembed_tray_owner_change(GtkClipboard*, GdkEvent*, gpointer data) {
  static_cast<Tray*>(data)->update_shown();
}

void Tray::update_shown() {
  const bool now = shown();
  // Events that do not change the result report nothing.
  if (now == m_shown) return;
  m_shown = now;
  if (m_options.on_shown_changed) m_options.on_shown_changed(now);
}

Tray::~Tray() {
  // The timer, the item and the bus handler all hold this pointer, so they go before the widgets.
  m_reconnect.reset();
  drop_item();
  // Handlers that were given this as their data are disconnected before the icon and the menu are
  // released.
  if (m_status_icon) g_signal_handlers_disconnect_by_data(m_status_icon.get(), this);
  // Menu items call back into this object: they go with it.
  if (m_menu) {
    g_signal_handlers_disconnect_by_data(m_menu.get(), this);
    gtk_widget_destroy(m_menu.get());
  }
}

void Tray::with_activation_token(const std::function<void()>& handle) {
  // Without an item the token is empty; without a scope the handler runs at once and the token is
  // dropped.
  std::string token = m_item ? m_item->take_activation_token() : std::string();
  if (m_activation_scope) {
    m_activation_scope(std::move(token), handle);
  } else {
    handle();
  }
}

void Tray::report_click() {
  if (!m_options.on_event) return;
  m_options.on_event({.kind = host::TrayEvent::Kind::click,
                      .button = host::TrayEvent::Button::left,
                      .state = host::TrayEvent::State::released});
}

void Tray::use_status_icon(bool use) {
  if (!use) {
    // Hidden rather than destroyed, so it is ready again if the watcher leaves.
    if (m_status_icon) gtk_status_icon_set_visible(m_status_icon.get(), FALSE);
    return;
  }
  if (!m_status_icon) {
    // Made on first use from the image and tooltip currently in m_options.
    auto pixbuf = new_pixbuf(m_options.image);
    m_status_icon = glib::adopt(gtk_status_icon_new_from_pixbuf(pixbuf.get()));
    GtkStatusIcon* icon = m_status_icon.get();
    gtk_status_icon_set_title(icon, m_options.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon, m_options.tooltip.c_str());
    g_signal_connect(icon, "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(on_popup_menu), this);
  }
  gtk_status_icon_set_visible(m_status_icon.get(), TRUE);
}

void Tray::on_menu_item_activate(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  // The id set in create; a widget without one reports nothing.
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velmora-item-id"));
  if (self->m_options.on_menu_item && id) self->m_options.on_menu_item(id);
}

void Tray::on_activate(GtkStatusIcon*, gpointer data) { static_cast<Tray*>(data)->report_click(); }

void Tray::on_popup_menu(GtkStatusIcon*, guint, guint, gpointer data) {
  // The current event places the menu at the pointer; the button and time arguments go unused.
  g_autoptr(GdkEvent) event = gtk_get_current_event();
  gtk_menu_popup_at_pointer(GTK_MENU(static_cast<Tray*>(data)->m_menu.get()), event);
}

Result<void> Tray::set_image(const RgbaImage& image, const std::vector<RgbaImage>& other_sizes) {
  // The options are updated even when neither the item nor the icon exists, so an icon made later
  // uses the new image; the call always succeeds.
  m_options.image = image;
  m_options.other_sizes = other_sizes;
  if (m_item) m_item->set_images(image, other_sizes);
  if (m_status_icon) gtk_status_icon_set_from_pixbuf(m_status_icon.get(), new_pixbuf(image).get());
  return {};
}

Result<void> Tray::set_tooltip(std::string_view tooltip) {
  m_options.tooltip = tooltip;
  if (m_item) m_item->set_tooltip(tooltip);
  if (m_status_icon) {
    gtk_status_icon_set_tooltip_text(m_status_icon.get(), m_options.tooltip.c_str());
    gtk_status_icon_set_title(m_status_icon.get(), m_options.tooltip.c_str());
  }
  return {};
}

void Tray::report_menu_opening() {
  if (m_options.on_menu_opening) m_options.on_menu_opening();
}

Result<void> Tray::set_item_checked(std::string_view id, bool checked) {
  // Unknown ids and plain items are ignored, and the call still succeeds.
  const auto entry = std::ranges::find_if(m_options.menu, [id](const auto& item) { return item.id == id; });
  if (entry == m_options.menu.end() || entry->kind != host::TrayMenuItem::Kind::check) return {};
  entry->checked = checked;
  if (m_item) m_item->set_item_checked(id, checked);
  if (const auto widget = m_menu_widgets.find(id); widget != m_menu_widgets.end()) {
    // Setting the mark activates the item: not a click of the user's.
    g_signal_handlers_block_by_func(widget->second, reinterpret_cast<gpointer>(on_menu_item_activate), this);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget->second), checked);
    g_signal_handlers_unblock_by_func(widget->second, reinterpret_cast<gpointer>(on_menu_item_activate), this);
  }
  return {};
}

// True when the item's watcher is present or an XEmbed tray owns the selection; the X server is
// asked on every call.
bool Tray::shown() const { return (m_item && m_item->watcher_present()) || xembed_tray_present(); }

}  // namespace velmora::gtk

// Ends the silencing of deprecation warnings begun at the top.
G_GNUC_END_IGNORE_DEPRECATIONS
