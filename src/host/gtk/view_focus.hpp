#pragma once
// Keyboard focus between a window's views, as a window's own caption buttons treat it.

#include <gtk/gtk.h>

namespace velmora::gtk {

// Makes `view` (the title bar's) a view the keyboard reaches only on purpose: a click on it
// leaves the keyboard focus where it was, and once the keyboard has used it (a key that
// presses a button, or Escape) the focus goes back to the view that had it before.
void keep_keyboard_focus_elsewhere(GtkWidget* view);

}  // namespace velmora::gtk
