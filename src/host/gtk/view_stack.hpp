#pragma once
// The container that fills a window and holds its web views. It asks for no space of its
// own (its preferred size is 0, so it never pins the window's minimum size) and gives each
// child exactly the rectangle it was told, in the same allocation pass that resized the
// window, so the views never lag a frame behind a resize or a maximise.
//
// Along its edges it keeps thin input-only windows above the views: pressing one starts a
// resize of the toplevel, which an undecorated window otherwise could not offer.

#include <functional>

#include <gtk/gtk.h>

#include "host/web_view.hpp"

namespace velmora::gtk {

// Called at the start of each allocation whose size differs from the last one, before
// the children are placed: rectangles set from here apply in this same pass.
using ViewStackResized = std::function<void(int width, int height)>;

GtkWidget* view_stack_new(ViewStackResized on_resized);
// Drops the resize callback (its owner is going).
void view_stack_forget_resized(GtkWidget* stack);
// The child is placed at `rect` (logical pixels, relative to the container).
void view_stack_add(GtkWidget* stack, GtkWidget* child, GdkRectangle rect);
void view_stack_set_rect(GtkWidget* stack, GtkWidget* child, GdkRectangle rect);
// The last allocated size, or false when the container was never allocated.
bool view_stack_size(GtkWidget* stack, int& width, int& height);
// Resize edges are offered only while the window is neither maximised nor full screen.
void view_stack_set_resize_edges(GtkWidget* stack, bool enabled);
// Painted under the views (and wherever none is yet), in the colour of the system's scheme
// at the time of drawing; without one the window's own background shows.
void view_stack_set_background(GtkWidget* stack, host::SchemeColors colors);

}  // namespace velmora::gtk
