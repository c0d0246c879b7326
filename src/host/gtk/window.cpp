#include "host/gtk/window.hpp"

#include <cmath>

#include "host/gtk/application.hpp"
#include "core/badge.hpp"
#include "host/gtk/local_scheme.hpp"
#include "host/gtk/pixbuf.hpp"
#include "host/gtk/view_stack.hpp"
#include "host/gtk/wayland.hpp"
#include "glib/sources.hpp"

namespace velmora::gtk {

namespace {

int whole(double logical) { return static_cast<int>(std::lround(logical)); }

// How long a focus request may take before the window counts as refused: the window
// manager's answer is one round trip, a few milliseconds even on a loaded machine.
constexpr std::chrono::milliseconds kFocusGrace{500};

host::WindowEvent event_of(host::WindowEvent::Kind kind) {
  host::WindowEvent event{};
  event.kind = kind;
  return event;
}

}  // namespace

Window::Window(Application& app, const host::WindowOptions& options)
    : m_app(app),
      m_label(options.label),
      m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
      m_release_memory_when_hidden(options.release_memory_when_hidden),
      m_on_key_press(options.on_key_press) {
  GtkWindow* window = GTK_WINDOW(m_window);
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, whole(options.inner_size.width), whole(options.inner_size.height));
  GdkGeometry geometry{};
  geometry.min_width = whole(options.min_inner_size.width);
  geometry.min_height = whole(options.min_inner_size.height);
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window, options.decorations);
  m_icons = program_icons();
  apply_icons();
  // Content protection: X11 and Wayland offer no way to keep a window out of screen
  // captures, so the request has no effect here.

  m_stack = view_stack_new([this](int width, int height) {
    const int scale = gtk_widget_get_scale_factor(m_window);
    host::WindowEvent event = event_of(host::WindowEvent::Kind::resized);
    event.size = {static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
    event.scale = static_cast<double>(scale);
    dispatch(event);
  });
  if (options.background) view_stack_set_background(m_stack, *options.background);
  gtk_container_add(GTK_CONTAINER(m_window), m_stack);
  gtk_widget_show(m_stack);

  g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in_event), this);
  g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out_event), this);
  g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure_event), this);
  g_signal_connect(m_window, "map-event", G_CALLBACK(on_map_event), this);
  g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state_event), this);
  g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_press_event), this);
  g_signal_connect(m_window, "notify::scale-factor", G_CALLBACK(on_scale_factor_changed), this);
  g_signal_connect(m_window, "show", G_CALLBACK(on_show), this);
  g_signal_connect(m_window, "hide", G_CALLBACK(on_hide), this);

  if (options.visible) {
    gtk_widget_show(m_window);
  } else {
    on_hide(m_window, this);
  }
}

Window::~Window() {
  cancel_memory_release();
  if (!m_window) return;
  g_signal_handlers_disconnect_by_data(m_window, this);
  view_stack_forget_resized(m_stack);
}

Result<void> Window::alive() const {
  if (!m_window) return fail("window " + m_label + " was destroyed");
  return {};
}

void Window::dispatch(host::WindowEvent event) { m_app.dispatch_window_event(*this, event); }

Result<host::PhysicalSize> Window::inner_size() const {
  TRY(alive());
  int width = 0;
  int height = 0;
  // Before its first allocation the window reports the size it will open with.
  if (!view_stack_size(m_stack, width, height)) gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
  const int scale = gtk_widget_get_scale_factor(m_window);
  return host::PhysicalSize{static_cast<std::uint32_t>(std::max(width, 0) * scale),
                            static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}

Result<double> Window::scale_factor() const {
  TRY(alive());
  return static_cast<double>(gtk_widget_get_scale_factor(m_window));
}

bool Window::maximized() const {
  return m_mapped_once ? gtk_window_is_maximized(GTK_WINDOW(m_window)) != FALSE : m_opens_maximized;
}

Result<bool> Window::is_maximized() const {
  TRY(alive());
  return maximized();
}

Result<void> Window::show() {
  TRY(alive());
  gtk_widget_show(m_window);
  return {};
}

Result<void> Window::hide() {
  TRY(alive());
  remember_frame_position();
  gtk_widget_hide(m_window);
  return {};
}

Result<void> Window::minimize() {
  TRY(alive());
  gtk_window_iconify(GTK_WINDOW(m_window));
  m_minimize_requested = is_wayland();
  return {};
}

Result<void> Window::unminimize() {
  TRY(alive());
  // xdg-shell has no request that undoes a minimise, and showing a window that is still
  // mapped does nothing; a window mapped anew is shown (and focused) by the compositor.
  if (m_minimize_requested && gtk_widget_get_mapped(m_window)) map_anew();
  m_minimize_requested = false;
  gtk_window_deiconify(GTK_WINDOW(m_window));
  return {};
}

void Window::map_anew() {
  GtkWindow* window = GTK_WINDOW(m_window);
  // GTK asks the new surface for maximised again only when told so.
  const bool maximized = gtk_window_is_maximized(window) != FALSE;
  // An X11 window manager places a window mapped anew as a new one, unless told where.
  const bool placed = !is_wayland();
  int x = 0;
  int y = 0;
  if (placed) gtk_window_get_position(window, &x, &y);
  gtk_widget_hide(m_window);
  if (placed) gtk_window_move(window, x, y);
  if (maximized) gtk_window_maximize(window);
  gtk_widget_show(m_window);
}

Result<void> Window::set_focus() {
  TRY(alive());
  if (is_wayland()) {
    // A token given to this window (a launch's) first, else the one of the action being
    // handled (a tray or notification click).
    std::string token = std::exchange(m_activation_token, {});
    activate_wayland_window(GTK_WINDOW(m_window), token.empty() ? m_app.activation_token() : token);
    return {};
  }
  // Outside an input event the time is 0, for which GTK sends the time of the user's last
  // input in this program.
  gtk_window_present_with_time(GTK_WINDOW(m_window), gtk_get_current_event_time());
  // A window manager that prevents focus stealing refuses a request older than the user's
  // last action in another window (a launch from a terminal, with no startup id to vouch
  // for it): the window is shown and raised or not, but not focused. It then comes out of
  // minimised at least, and asks for attention until it has the focus.
  m_attention_check = glib::timeout(kFocusGrace, [this] {
    GtkWindow* window = GTK_WINDOW(m_window);
    if (!gtk_widget_get_visible(m_window) || gtk_window_is_active(window)) return;
    // Refused while minimised, the window stays minimised (GDK's deiconify of an X11
    // window only asks the window manager to drop its hidden state, and mutter does not
    // when it refuses the focus); a window mapped anew is shown, if not focused.
    GdkWindow* surface = gtk_widget_get_window(m_window);
    if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED)) map_anew();
    gtk_window_set_urgency_hint(window, TRUE);
  });
  return {};
}

Result<void> Window::maximize() {
  TRY(alive());
  gtk_window_maximize(GTK_WINDOW(m_window));
  m_opens_maximized = true;
  return {};
}

Result<void> Window::toggle_maximize() {
  TRY(alive());
  if (maximized()) {
    gtk_window_unmaximize(GTK_WINDOW(m_window));
    m_opens_maximized = false;
  } else {
    gtk_window_maximize(GTK_WINDOW(m_window));
    m_opens_maximized = true;
  }
  return {};
}

Result<void> Window::request_close() {
  TRY(alive());
  gtk_window_close(GTK_WINDOW(m_window));
  return {};
}

Result<void> Window::start_dragging() {
  TRY(alive());
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer to drag the window with");
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(m_window), GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
  return {};
}

Result<void> Window::set_overlay_icon(const std::optional<RgbaImage>& overlay) {
  if (auto r = alive(); !r) return r;
  // Focus changes and shows re-apply the same overlay often: only a change is set.
  if (overlay == m_overlay) return {};
  m_overlay = overlay;
  // Composing every size and handing the list to the display takes milliseconds: it runs
  // once the loop has nothing more urgent (the pages' calls, the tray), and a badge that
  // changes again meanwhile is composed once, as it is by then.
  if (!m_icons_pending) {
    m_icons_pending = glib::SourceId(g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_icons_pending, this, nullptr));
  }
  return {};
}

gboolean Window::on_icons_pending(gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->m_icons_pending.forget();
  self->apply_icons();
  return G_SOURCE_REMOVE;
}

void Window::apply_icons() {
  // Wayland compositors take the icon from the desktop entry the application id names;
  // a window's own icon list goes nowhere there.
  if (is_wayland()) return;
  glib::GObjectList list;
  for (const RgbaImage& icon : m_icons) {
    auto pixbuf = new_pixbuf(m_overlay ? badge::icon_with_overlay(icon, *m_overlay) : icon);
    list.reset(g_list_append(list.release(), pixbuf.release()));
  }
  gtk_window_set_icon_list(GTK_WINDOW(m_window), list.get());
}

Result<host::WebView*> Window::add_view(const host::ViewOptions& options, host::LogicalRect bounds) {
  TRY(alive());
  if (m_app.view(options.label)) return fail("a view labelled " + options.label + " exists already");
  WebKitWebContext* const context = TRY(m_app.web_context());
  m_views.push_back(std::make_unique<WebView>(context, m_stack, m_label, options, bounds, m_app,
                                                m_app.bridge_handler()));
  m_app.add_view(*m_views.back());
  return m_views.back().get();
}

gboolean Window::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  host::WindowEvent event = event_of(host::WindowEvent::Kind::close_requested);
  self->m_app.dispatch_window_event(*self, event);
  return event.prevent_close;
}

void Window::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->cancel_memory_release();
  self->m_icons_pending.reset();
  self->m_attention_check.reset();
  self->dispatch(event_of(host::WindowEvent::Kind::destroyed));
  g_signal_handlers_disconnect_by_data(self->m_window, self);
  view_stack_forget_resized(self->m_stack);
  self->m_window = nullptr;
  self->m_stack = nullptr;
}

gboolean Window::on_focus_in_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  // Focused, so no longer minimised, however the user brought it back.
  self->m_minimize_requested = false;
  self->m_attention_check.reset();
  gtk_window_set_urgency_hint(GTK_WINDOW(self->m_window), FALSE);
  self->dispatch(event_of(host::WindowEvent::Kind::focus_gained));
  return FALSE;
}

gboolean Window::on_focus_out_event(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Window*>(data)->dispatch(event_of(host::WindowEvent::Kind::focus_lost));
  return FALSE;
}

void Window::check_moved() {
  // Wayland has no global positions (GTK reports 0, 0): nothing there is a move.
  if (is_wayland()) return;
  GdkWindow* surface = gtk_widget_get_window(m_window);
  // A move is a change of the frame's corner on the screen. Until the window manager has
  // framed and mapped the window, its corner is not where it will be (configure events
  // then report the unframed window), so nothing counts as a move before the map.
  if (!surface || (gdk_window_get_state(surface) & GDK_WINDOW_STATE_WITHDRAWN)) return;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(surface, &frame);
  const bool moved = !m_placed || frame.x != m_x || frame.y != m_y;
  m_placed = true;
  m_x = frame.x;
  m_y = frame.y;
  if (moved) dispatch(event_of(host::WindowEvent::Kind::moved));
}

gboolean Window::on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer data) {
  static_cast<Window*>(data)->check_moved();
  return FALSE;
}

gboolean Window::on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  // From now on the window manager's word on maximised and full screen counts.
  self->m_mapped_once = true;
  self->check_moved();
  return FALSE;
}

void Window::on_show(GtkWidget*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->cancel_memory_release();
  for (const auto& view : self->m_views) view->window_shown();
}

void Window::on_hide(GtkWidget*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  if (!self->m_release_memory_when_hidden || self->m_memory_release) return;
  // One timer while hidden, none while shown: a window in the tray costs no wake-ups.
  const auto delay = static_cast<guint>(self->m_release_memory_when_hidden->count());
  self->m_memory_release = glib::SourceId(g_timeout_add_full(G_PRIORITY_LOW, delay, on_hidden_long_enough, self, nullptr));
}

gboolean Window::on_hidden_long_enough(gpointer data) {
  auto* self = static_cast<Window*>(data);
  self->m_memory_release.forget();
  for (const auto& view : self->m_views) view->window_hidden_long();
  self->m_app.release_memory();
  return G_SOURCE_REMOVE;
}

void Window::cancel_memory_release() { m_memory_release.reset(); }

gboolean Window::on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  const auto filling = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
  view_stack_set_resize_edges(self->m_stack, (event->new_window_state & filling) == 0);
  return FALSE;
}

gboolean Window::on_key_press_event(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<Window*>(data);
  // The shell's own keys first, so that a page that stopped responding (or one that takes
  // every key) cannot keep the user from reloading or quitting.
  if (self->m_on_key_press) {
    const char* name = gdk_keyval_name(event->keyval);
    const shortcuts::KeyStroke key{.key = name ? name : "",
                                  .ctrl = (event->state & GDK_CONTROL_MASK) != 0,
                                  .shift = (event->state & GDK_SHIFT_MASK) != 0,
                                  .alt = (event->state & GDK_MOD1_MASK) != 0,
                                  .super = (event->state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0};
    if (self->m_on_key_press(key)) return TRUE;
  }
  // Then the page; only keys it leaves go to the window's mnemonics and accelerators. The
  // window's own key bindings are not consulted.
  GtkWindow* window = GTK_WINDOW(widget);
  if (!gtk_window_propagate_key_event(window, event)) gtk_window_activate_key(window, event);
  return TRUE;
}

void Window::on_scale_factor_changed(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<Window*>(data);
  host::WindowEvent event = event_of(host::WindowEvent::Kind::scale_changed);
  event.scale = static_cast<double>(gtk_widget_get_scale_factor(self->m_window));
  self->dispatch(event);
}

}  // namespace velmora::gtk
