#include "host/gtk/view_focus.hpp"

#include <gdk/gdkkeysyms.h>

#include <memory>

#include "glib/sources.hpp"

namespace velmora::gtk {

namespace {

// The script world of the focus helpers: pages cannot see or replace them.
constexpr const char* kFocusWorld = "velmora-focus";

// Remembers the element that last lost the keyboard focus: a Tab out of the page clears the
// document's focus, so the element to go back to is known only from its leaving.
constexpr const char* kFocusScript = R"((() => {
  let left = null;
  document.addEventListener('focusout', (event) => { left = new WeakRef(event.target); }, true);
  const nothingFocused = () => {
    const active = document.activeElement;
    return !active || active === document.body || active === document.documentElement;
  };
  globalThis.velmoraFocus = {
    restore() {
      const element = left && left.deref();
      if (nothingFocused() && element && element.isConnected) element.focus({ preventScroll: true });
    },
    release() {
      if (!nothingFocused()) document.activeElement.blur();
    },
  };
})();)";

void run_focus_helper(GtkWidget* view, const char* call) {
  if (!WEBKIT_IS_WEB_VIEW(view)) return;
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), call, -1, kFocusWorld, nullptr, nullptr, nullptr,
                                      nullptr);
}

// ---- A press handed back by the engine of the view it left -------------------------------

// One key press as GDK reports it. The engine hands a press its page did not use back to GTK
// as a copy of the same event, so equal fields mean the same press.
struct KeyPress {
  guint32 time = 0;
  guint keyval = 0;
  guint16 keycode = 0;
  guint state = 0;
  bool operator==(const KeyPress&) const = default;
};

KeyPress key_of(const GdkEventKey* event) {
  return {event->time, event->keyval, event->hardware_keycode, event->state};
}

bool is_tab(guint keyval) {
  return keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
}

// The window's last key press and the view it went to.
struct LastPress {
  GWeakRef view;
  KeyPress key;
  int passes = 0;  // how often the press went on to another view
  LastPress() { g_weak_ref_init(&view, nullptr); }
  ~LastPress() { g_weak_ref_clear(&view); }
};

LastPress& last_press(GtkWidget* toplevel) {
  constexpr const char* kKey = "velmora-last-press";
  auto* last = static_cast<LastPress*>(g_object_get_data(G_OBJECT(toplevel), kKey));
  if (!last) {
    last = new LastPress;
    g_object_set_data_full(G_OBJECT(toplevel), kKey, last, [](gpointer data) { delete static_cast<LastPress*>(data); });
  }
  return *last;
}

// Set while a press goes back to the view it left.
bool handing_back = false;

// The engine sends every key press to its page and, when the page did not use it, marks its
// view to let the next press through to GTK and hands the press back to GTK. A Tab that
// leaves the page is such a press, and it has moved the keyboard focus to the next view by
// the time it comes back: GTK delivers it there, and the view it left keeps its mark and lets
// its next press (a key the user types into it later) through without its page seeing it.
// So the press goes to the view it left, which only lets it through, and a Tab goes on into
// this view's page as the press that entered it.
gboolean on_key_press(GtkWidget* view, GdkEventKey* event, gpointer) {
  if (handing_back) return FALSE;
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  if (!GTK_IS_WINDOW(toplevel)) return FALSE;
  LastPress& last = last_press(toplevel);
  const KeyPress key = key_of(event);
  g_autoptr(GtkWidget) previous = GTK_WIDGET(g_weak_ref_get(&last.view));
  if (last.key != key || !previous) {
    g_weak_ref_set(&last.view, view);
    last.key = key;
    last.passes = 0;
    return FALSE;
  }
  if (previous == view) return FALSE;  // handed back to the view that had it: let it through
  handing_back = true;
  gtk_widget_event(previous, reinterpret_cast<GdkEvent*>(event));
  handing_back = false;
  g_weak_ref_set(&last.view, view);
  // A key typed into the other view stays out of this one; a Tab that no page takes stops
  // after going round once.
  if (!is_tab(event->keyval)) return TRUE;
  return ++last.passes > 2 ? TRUE : FALSE;
}

// ---- A view the keyboard reaches only on purpose -----------------------------------------

// The widget that had the window's keyboard focus before the view took it.
struct FocusBefore {
  GWeakRef widget;
  FocusBefore() { g_weak_ref_init(&widget, nullptr); }
  ~FocusBefore() { g_weak_ref_clear(&widget); }
};

constexpr const char* kFocusBefore = "velmora-focus-before";

FocusBefore& memory(GtkWidget* view) { return *static_cast<FocusBefore*>(g_object_get_data(G_OBJECT(view), kFocusBefore)); }

enum class GiveBack {
  view,     // a click: the page that had the focus still has its element
  element,  // after keyboard use: Tab had cleared the page's focus on its way here
};

void give_focus_back(GtkWidget* view, GiveBack how) {
  // Whether the window is active or not: a maximise may have the window manager take the
  // window's focus for a moment.
  if (!gtk_widget_is_focus(view)) return;
  g_autoptr(GtkWidget) before = GTK_WIDGET(g_weak_ref_get(&memory(view).widget));
  if (!before || gtk_widget_get_toplevel(before) != gtk_widget_get_toplevel(view)) return;
  gtk_widget_grab_focus(before);
  if (how == GiveBack::view) return;
  run_focus_helper(before, "velmoraFocus.restore()");
  run_focus_helper(view, "velmoraFocus.release()");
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
void give_focus_back_soon(GtkWidget* view, GiveBack how) {
  std::shared_ptr<GtkWidget> held(GTK_WIDGET(g_object_ref(view)), g_object_unref);
  glib::idle([held, how] { give_focus_back(held.get(), how); }).forget();
}

gboolean on_button_release(GtkWidget* view, GdkEventButton*, gpointer) {
  give_focus_back_soon(view, GiveBack::view);
  return FALSE;
}

gboolean on_escape(GtkWidget* view, GdkEventKey* event, gpointer) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  give_focus_back(view, GiveBack::element);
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
      give_focus_back_soon(view, GiveBack::element);
      break;
    default:
      break;
  }
  return FALSE;
}

void keep_keyboard_focus_elsewhere(GtkWidget* view) {
  g_object_set_data_full(G_OBJECT(view), kFocusBefore, new FocusBefore,
                         [](gpointer data) { delete static_cast<FocusBefore*>(data); });
  g_signal_connect(view, "hierarchy-changed", G_CALLBACK(on_hierarchy_changed), nullptr);
  on_hierarchy_changed(view, nullptr, nullptr);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_escape), nullptr);
  g_signal_connect(view, "key-release-event", G_CALLBACK(on_key_release), nullptr);
}

}  // namespace

void follow_keyboard_focus(WebKitWebView* view, host::KeyboardFocus focus) {
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new_for_world(kFocusScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kFocusWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  // Ahead of the Escape handler below, which ends the press's delivery.
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), nullptr);
  if (focus == host::KeyboardFocus::keyboard_only) keep_keyboard_focus_elsewhere(GTK_WIDGET(view));
}

}  // namespace velmora::gtk
