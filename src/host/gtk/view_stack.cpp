/*
 * A GTK container with no window of its own that puts each child view at a rectangle set by the
 * caller instead of laying children out itself, and can paint a scheme background behind them.
 * Each allocation that changes the size calls on_resized, during which the callback may move
 * children with view_stack_set_rect without queuing another pass. On realize it adds eight
 * input-only windows along the edges and corners, where a primary-button press starts a window
 * resize drag. They are placed on each allocation and shown while the widget is mapped and edges
 * are enabled. The per-instance state is a heap Private made in init and deleted in finalize.
 */
#include "host/gtk/view_stack.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "host/gtk/color_scheme.hpp"

namespace velmora::gtk {

namespace {

// Width of the band along each edge that resizes the window, and the length of the
// corner pieces that resize in two directions at once (logical pixels).
constexpr int kEdge = 5;
// With these values a corner covers 12x12 but takes input only in strips 5 deep, and each side
// band spans the length between its two corners.
constexpr int kCorner = 12;

// The rectangle is relative to the stack's allocation; a negative width or height is clamped to
// zero when allocated.
struct Child {
  GtkWidget* widget;
  GdkRectangle rect;
};

struct Edge {
  GdkWindowEdge edge;
  const char* cursor;
};

// The order only has to match edge_windows, which uses the same index for each edge.
constexpr std::array<Edge, 8> kEdges = {{
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH, "n-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"},
    {GDK_WINDOW_EDGE_WEST, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, "e-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH, "s-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"},
}};

// edge_windows shares kEdges' indices and holds nulls outside the realized state. allocated, width
// and height keep the last allocation so that on_resized fires only on a change, and allocating is
// set while on_resized runs.
struct Private {
  std::vector<Child> children;
  ViewStackResized on_resized;
  std::array<GdkWindow*, kEdges.size()> edge_windows{};
  bool edges_enabled = true;
  std::optional<host::SchemeColors> background;
  bool allocated = false;
  bool allocating = false;
  int width = 0;
  int height = 0;
};

}  // namespace

}  // namespace velmora::gtk

// The GObject type. Plain C layout: GTK owns the instance memory.
struct VelmoraViewStack {
  // The parent instance comes first, as GObject casts require; priv is a separate heap object so
  // its C++ members are properly constructed and destroyed.
  GtkContainer parent;
  velmora::gtk::Private* priv;
};
struct VelmoraViewStackClass {
  GtkContainerClass parent_class;
};

// Defines velmora_view_stack_get_type and velmora_view_stack_parent_class, and uses the _init and
// _class_init functions at the end of the file.
G_DEFINE_TYPE(VelmoraViewStack, velmora_view_stack, GTK_TYPE_CONTAINER)

namespace velmora::gtk {

namespace {

Private& priv(GtkWidget* widget) {
  // Meant only for widgets made by view_stack_new.
  return *G_TYPE_CHECK_INSTANCE_CAST(widget, velmora_view_stack_get_type(), VelmoraViewStack)->priv;
}

GdkRectangle edge_rect(GdkWindowEdge edge, int width, int height) {
  // The side bands fill whatever the corners leave: for a width of 30, w is 30 - 24 = 6, and a
  // width under 24 gives 0 instead of a negative length.
  const int w = std::max(width - 2 * kCorner, 0);
  const int h = std::max(height - 2 * kCorner, 0);
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return {0, 0, kCorner, kCorner};
    case GDK_WINDOW_EDGE_NORTH: return {kCorner, 0, w, kEdge};
    // For a width of 800 this corner starts at x 788.
    case GDK_WINDOW_EDGE_NORTH_EAST: return {width - kCorner, 0, kCorner, kCorner};
    case GDK_WINDOW_EDGE_WEST: return {0, kCorner, kEdge, h};
    case GDK_WINDOW_EDGE_EAST: return {width - kEdge, kCorner, kEdge, h};
    case GDK_WINDOW_EDGE_SOUTH_WEST: return {0, height - kCorner, kCorner, kCorner};
    case GDK_WINDOW_EDGE_SOUTH: return {kCorner, height - kEdge, w, kEdge};
    case GDK_WINDOW_EDGE_SOUTH_EAST: return {width - kCorner, height - kCorner, kCorner, kCorner};
  }
  // Not reached for the eight edges in kEdges.
  return {0, 0, 0, 0};
}

// Corner pieces are kCorner square but only kEdge deep along each side: their shape keeps
// the inner part of the square for the page (the close button sits in the top right).
void shape_corner(GdkWindow* window, GdkWindowEdge edge) {
  // For NORTH_EAST, north is true and west is false, so the strips are {0,0,12,5} across the top
  // and {7,0,5,12} down the right side: an L hugging the corner.
  const bool north = edge == GDK_WINDOW_EDGE_NORTH_WEST || edge == GDK_WINDOW_EDGE_NORTH_EAST;
  const bool west = edge == GDK_WINDOW_EDGE_NORTH_WEST || edge == GDK_WINDOW_EDGE_SOUTH_WEST;
  const cairo_rectangle_int_t horizontal{0, north ? 0 : kCorner - kEdge, kCorner, kEdge};
  const cairo_rectangle_int_t vertical{west ? 0 : kCorner - kEdge, 0, kEdge, kCorner};
  cairo_region_t* region = cairo_region_create_rectangle(&horizontal);
  cairo_region_union_rectangle(region, &vertical);
  // Only the input shape changes, so a click inside the square but outside the L reaches the views
  // beneath.
  gdk_window_input_shape_combine_region(window, region, 0, 0);
  cairo_region_destroy(region);
}

bool is_corner(GdkWindowEdge edge) {
  return edge == GDK_WINDOW_EDGE_NORTH_WEST || edge == GDK_WINDOW_EDGE_NORTH_EAST ||
         edge == GDK_WINDOW_EDGE_SOUTH_WEST || edge == GDK_WINDOW_EDGE_SOUTH_EAST;
}

void show_edges(GtkWidget* widget) {
  Private& p = priv(widget);
  // Edges show only while both enabled and mapped; allocate, map and view_stack_set_resize_edges
  // all call this, so any of them can bring the edges back.
  const bool visible = p.edges_enabled && gtk_widget_get_mapped(widget);
  for (GdkWindow* window : p.edge_windows) {
    if (!window) continue;
    if (visible) {
      gdk_window_show(window);  // also raises it above the views' windows
    } else {
      gdk_window_hide(window);
    }
  }
}

void place_edges(GtkWidget* widget, const GtkAllocation& allocation) {
  Private& p = priv(widget);
  for (std::size_t i = 0; i < kEdges.size(); ++i) {
    if (!p.edge_windows[i]) continue;
    const GdkRectangle r = edge_rect(kEdges[i].edge, allocation.width, allocation.height);
    // Positions are relative to the parent window, hence the allocation's offset; a zero size,
    // such as the side bands of a very small window, is raised to one pixel.
    gdk_window_move_resize(p.edge_windows[i], allocation.x + r.x, allocation.y + r.y,
                           std::max(r.width, 1), std::max(r.height, 1));
  }
}

// Requests no size: the stack takes what its parent gives, and the children's sizes come from
// their rectangles.
void on_get_preferred_size(GtkWidget*, int* minimum, int* natural) {
  *minimum = 0;
  *natural = 0;
}

void on_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
  Private& p = priv(widget);
  gtk_widget_set_allocation(widget, allocation);
  // The first allocation always counts as a change.
  const bool changed = !p.allocated || p.width != allocation->width || p.height != allocation->height;
  p.allocated = true;
  p.width = allocation->width;
  p.height = allocation->height;
  if (changed && p.on_resized) {
    // While on_resized runs, view_stack_set_rect only stores rectangles, and the loop below uses
    // them in this same pass.
    p.allocating = true;
    p.on_resized(allocation->width, allocation->height);
    p.allocating = false;
  }

  for (const Child& child : p.children) {
    GtkRequisition unused;
    // GTK expects a size request before a child is allocated; the result is not used.
    gtk_widget_get_preferred_size(child.widget, &unused, nullptr);
    GtkAllocation a{allocation->x + child.rect.x, allocation->y + child.rect.y,
                    std::max(child.rect.width, 0), std::max(child.rect.height, 0)};
    gtk_widget_size_allocate(child.widget, &a);
  }
  // Before realize there are no edge windows; on_realize places them from the stored allocation.
  if (gtk_widget_get_realized(widget)) {
    place_edges(widget, *allocation);
    show_edges(widget);
  }
}

void on_realize(GtkWidget* widget) {
  gtk_widget_set_realized(widget, TRUE);
  GdkWindow* parent = gtk_widget_get_parent_window(widget);
  // Having no window of its own, the stack uses its parent's window and holds a reference to it.
  gtk_widget_set_window(widget, GDK_WINDOW(g_object_ref(parent)));

  Private& p = priv(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  for (std::size_t i = 0; i < kEdges.size(); ++i) {
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.wclass = GDK_INPUT_ONLY;
    attributes.width = 1;
    attributes.height = 1;
    // Input-only and 1x1 to begin with, until place_edges gives the real size; registering the
    // window below sends its button presses to on_button_press.
    attributes.event_mask = GDK_BUTTON_PRESS_MASK;
    const glib::GObjectPtr<GdkCursor> cursor = glib::adopt(gdk_cursor_new_from_name(display, kEdges[i].cursor));
    attributes.cursor = cursor.get();
    // A cursor name the theme lacks gives null, and the window is then made without a cursor of
    // its own.
    const int mask = GDK_WA_X | GDK_WA_Y | (cursor ? GDK_WA_CURSOR : 0);
    p.edge_windows[i] = gdk_window_new(parent, &attributes, mask);
    // Only the four corners get the L-shaped input area.
    if (is_corner(kEdges[i].edge)) shape_corner(p.edge_windows[i], kEdges[i].edge);
    gtk_widget_register_window(widget, p.edge_windows[i]);
  }
  // The first allocation comes before the window is realized.
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  place_edges(widget, allocation);
}

void on_unrealize(GtkWidget* widget) {
  Private& p = priv(widget);
  for (GdkWindow*& window : p.edge_windows) {
    if (!window) continue;
    // Each window is unregistered, then destroyed, and its slot set back to null so that
    // show_edges and place_edges skip it until the next realize.
    gtk_widget_unregister_window(widget, window);
    gdk_window_destroy(window);
    window = nullptr;
  }
  // The parent's unrealize is chained only after the stack's own windows are gone.
  GTK_WIDGET_CLASS(velmora_view_stack_parent_class)->unrealize(widget);
}

void on_map(GtkWidget* widget) {
  // The parent's map runs first so gtk_widget_get_mapped is already true when show_edges checks
  // it, and showing also raises the edges above the views.
  GTK_WIDGET_CLASS(velmora_view_stack_parent_class)->map(widget);
  show_edges(widget);
}

void on_unmap(GtkWidget* widget) {
  for (GdkWindow* window : priv(widget).edge_windows) {
    // Hidden before the parent's unmap, without consulting edges_enabled.
    if (window) gdk_window_hide(window);
  }
  GTK_WIDGET_CLASS(velmora_view_stack_parent_class)->unmap(widget);
}

gboolean on_button_press(GtkWidget* widget, GdkEventButton* event) {
  Private& p = priv(widget);
  for (std::size_t i = 0; i < kEdges.size(); ++i) {
    // Only a primary-button press on one of the edge windows starts a drag; every other press is
    // left unhandled.
    if (event->window != p.edge_windows[i] || event->button != GDK_BUTTON_PRIMARY) continue;
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    // A stack that is not inside a window has nothing to resize.
    if (!GTK_IS_WINDOW(toplevel)) return FALSE;
    gtk_window_begin_resize_drag(GTK_WINDOW(toplevel), kEdges[i].edge, static_cast<int>(event->button),
                                 static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                 event->time);
    return TRUE;
  }
  return FALSE;
}

gboolean on_draw(GtkWidget* widget, cairo_t* cr) {
  // With no background set only the children are drawn; the colour is worked out from the widget's
  // scheme at every draw.
  if (const auto& background = priv(widget).background) {
    const GdkRGBA color = to_gdk_rgba(scheme_color(widget, *background));
    cairo_save(cr);
    gdk_cairo_set_source_rgba(cr, &color);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  // The parent's draw then draws the children over the painted background.
  return GTK_WIDGET_CLASS(velmora_view_stack_parent_class)->draw(widget, cr);
}

void on_add(GtkContainer* container, GtkWidget* child) {
  // gtk_container_add places a child at an empty rectangle until view_stack_set_rect gives it one.
  view_stack_add(GTK_WIDGET(container), child, {0, 0, 0, 0});
}

void on_remove(GtkContainer* container, GtkWidget* child) {
  auto& children = priv(GTK_WIDGET(container)).children;
  auto it = std::ranges::find(children, child, &Child::widget);
  // A widget that is not in the stack is ignored.
  if (it == children.end()) return;
  const bool was_visible = gtk_widget_get_visible(child);
  gtk_widget_unparent(child);
  children.erase(it);
  // Only a visible child took up space, so only its removal needs a new layout.
  if (was_visible) gtk_widget_queue_resize(GTK_WIDGET(container));
}

void on_forall(GtkContainer* container, gboolean, GtkCallback callback, gpointer data) {
  // A copy: the callback may remove children.
  const auto children = priv(GTK_WIDGET(container)).children;
  for (const Child& child : children) callback(child.widget, data);
}

void on_finalize(GObject* object) {
  // The C++ state is deleted before the parent finalizes the instance.
  delete G_TYPE_CHECK_INSTANCE_CAST(object, velmora_view_stack_get_type(), VelmoraViewStack)->priv;
  G_OBJECT_CLASS(velmora_view_stack_parent_class)->finalize(object);
}

}  // namespace

GtkWidget* view_stack_new(ViewStackResized on_resized) {
  GtkWidget* widget = GTK_WIDGET(g_object_new(velmora_view_stack_get_type(), nullptr));
  // init has already made priv, so the callback can be stored straight after construction.
  priv(widget).on_resized = std::move(on_resized);
  return widget;
}

// Later allocations call nothing, though sizes are still recorded for view_stack_size.
void view_stack_forget_resized(GtkWidget* stack) { priv(stack).on_resized = nullptr; }

void view_stack_add(GtkWidget* stack, GtkWidget* child, GdkRectangle rect) {
  priv(stack).children.push_back({child, rect});
  gtk_widget_set_parent(child, stack);
}

void view_stack_set_rect(GtkWidget* stack, GtkWidget* child, GdkRectangle rect) {
  for (Child& c : priv(stack).children) {
    if (c.widget != child) continue;
    // An unchanged rectangle queues nothing.
    if (c.rect.x == rect.x && c.rect.y == rect.y && c.rect.width == rect.width &&
        c.rect.height == rect.height) {
      return;
    }
    c.rect = rect;
    // Inside an allocation pass the new rectangle is used by that very pass.
    if (!priv(stack).allocating) gtk_widget_queue_allocate(stack);
    // Only the first entry for this widget is changed, and a widget not in the stack is ignored.
    return;
  }
}

bool view_stack_size(GtkWidget* stack, int& width, int& height) {
  const Private& p = priv(stack);
  // Before the first allocation this returns false and leaves width and height untouched.
  if (!p.allocated) return false;
  width = p.width;
  height = p.height;
  return true;
}

void view_stack_set_resize_edges(GtkWidget* stack, bool enabled) {
  priv(stack).edges_enabled = enabled;
  // Applies at once when realized, and otherwise at the first allocation or map after realize.
  show_edges(stack);
}

void view_stack_set_background(GtkWidget* stack, host::SchemeColors colors) {
  priv(stack).background = colors;
  // Only a redraw is needed; the layout does not change.
  gtk_widget_queue_draw(stack);
}

}  // namespace velmora::gtk

static void velmora_view_stack_init(VelmoraViewStack* self) {
  self->priv = new velmora::gtk::Private();
  // The stack draws into its parent's window, which on_realize takes.
  gtk_widget_set_has_window(GTK_WIDGET(self), FALSE);
}

static void velmora_view_stack_class_init(VelmoraViewStackClass* klass) {
  using namespace velmora::gtk;
  // Only the virtual functions set below are replaced; all others stay those of GtkContainer.
  G_OBJECT_CLASS(klass)->finalize = on_finalize;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->get_preferred_width = on_get_preferred_size;
  widget_class->get_preferred_height = on_get_preferred_size;
  widget_class->size_allocate = on_size_allocate;
  widget_class->realize = on_realize;
  widget_class->unrealize = on_unrealize;
  widget_class->map = on_map;
  widget_class->unmap = on_unmap;
  widget_class->button_press_event = on_button_press;
  widget_class->draw = on_draw;
  GtkContainerClass* container_class = GTK_CONTAINER_CLASS(klass);
  container_class->add = on_add;
  container_class->remove = on_remove;
  container_class->forall = on_forall;
}
