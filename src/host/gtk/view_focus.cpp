#include "host/gtk/view_focus.hpp"

#include <gdk/gdkkeysyms.h>

namespace velmora::gtk {

namespace {

// The widget that had the window's keyboard focus before the view took it.
struct FocusBefore {
  GWeakRef widget;
  FocusBefore() { g_weak_ref_init(&widget, nullptr); }
  ~FocusBefore() { g_weak_ref_clear(&widget); }
};

constexpr const char* kFocusBefore = "velmora-focus-before";

FocusBefore& memory(GtkWidget* view) { return *static_cast<FocusBefore*>(g_object_get_data(G_OBJECT(view), kFocusBefore)); }

void give_focus_back(GtkWidget* view) {
  // Whether the window is active or not: a maximise may have the window manager take the
  // window's focus for a moment.
  if (!gtk_widget_is_focus(view)) return;
  g_autoptr(GtkWidget) before = GTK_WIDGET(g_weak_ref_get(&memory(view).widget));
  if (before && gtk_widget_get_toplevel(before) == gtk_widget_get_toplevel(view)) gtk_widget_grab_focus(before);
}

// Runs before the window moves its focus, so the focus it reads is the one being left.
void on_set_focus(GtkWindow* window, GtkWidget* focus, gpointer data) {
  auto* view = GTK_WIDGET(data);
  GtkWidget* leaving = gtk_window_get_focus(window);
  if (focus == view && leaving && leaving != view) g_weak_ref_set(&memory(view).widget, leaving);
}

void on_hierarchy_changed(GtkWidget* view, GtkWidget*, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  if (!GTK_IS_WINDOW(toplevel) || g_object_get_data(G_OBJECT(view), "velmora-focus-window") == toplevel) return;
  g_object_set_data(G_OBJECT(view), "velmora-focus-window", toplevel);
  // Tied to the view: the handler goes when the view does.
  g_signal_connect_object(toplevel, "set-focus", G_CALLBACK(on_set_focus), view, G_CONNECT_DEFAULT);
}

// After the view has handled the event that is being delivered (the engine claims it, so no
// handler runs after its own).
void give_focus_back_soon(GtkWidget* view) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        give_focus_back(GTK_WIDGET(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(view), g_object_unref);
}

gboolean on_button_release(GtkWidget* view, GdkEventButton*, gpointer) {
  give_focus_back_soon(view);
  return FALSE;
}

gboolean on_key_press(GtkWidget* view, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  give_focus_back(view);
  return TRUE;
}

gboolean on_key_release(GtkWidget* view, GdkEventKey* event, gpointer) {
  // The keys that press a button.
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      give_focus_back_soon(view);
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

void keep_keyboard_focus_elsewhere(GtkWidget* view) {
  g_object_set_data_full(G_OBJECT(view), kFocusBefore, new FocusBefore,
                         [](gpointer data) { delete static_cast<FocusBefore*>(data); });
  g_signal_connect(view, "hierarchy-changed", G_CALLBACK(on_hierarchy_changed), nullptr);
  on_hierarchy_changed(view, nullptr, nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_key_release), nullptr);
}

}  // namespace velmora::gtk
