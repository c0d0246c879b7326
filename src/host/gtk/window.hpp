#pragma once
// host::Window over a GtkWindow whose only child is a view stack.

#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "glib/glib_id.hpp"
#include "host/gtk/web_view.hpp"
#include "host/window.hpp"

namespace velmora::gtk {

class Application;

class Window final : public host::Window {
 public:
  Window(Application& app, const host::WindowOptions& options);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  GtkWindow* widget() const { return GTK_WINDOW(m_window); }

  std::string_view label() const override { return m_label; }
  Result<host::PhysicalSize> inner_size() const override;
  Result<double> scale_factor() const override;
  Result<bool> is_maximized() const override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> minimize() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<void> maximize() override;
  Result<void> toggle_maximize() override;
  Result<void> request_close() override;
  Result<void> start_dragging() override;
  Result<host::WebView*> add_view(const host::ViewOptions& options, host::LogicalRect bounds) override;
  // Placement (window_placement.cpp).
  Result<window_state::WindowSnapshot> snapshot() const override;
  Result<void> set_outer_position(std::int32_t x, std::int32_t y) override;
  Result<void> set_inner_size(host::PhysicalSize size) override;
  Result<void> set_fullscreen(bool fullscreen) override;
  Result<void> set_decorations(bool decorated) override;
  Result<void> set_startup_id(std::string_view token) override;
  Result<void> set_overlay_icon(const std::optional<RgbaImage>& overlay) override;

 private:
  Result<void> alive() const;
  // Maximised now, or, before the window was first mapped, asked to open maximised.
  bool maximized() const;
  void dispatch(host::WindowEvent event);
  // Keeps the frame's corner before the window leaves the screen, for snapshot() to report
  // while it is hidden (window_placement.cpp).
  void remember_frame_position();
  // Reports `moved` when the frame's corner on the screen changed.
  void check_moved();
  // Hides and shows the window, maximised if it was: a window mapped anew is shown by the
  // window manager or compositor whatever became of a minimise.
  void map_anew();
  // Hands the window its icon list: the program icons with the overlay, if any.
  void apply_icons();

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);
  static gboolean on_focus_in_event(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_focus_out_event(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer);
  static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer);
  static void on_show(GtkWidget*, gpointer);
  static void on_hide(GtkWidget*, gpointer);
  static gboolean on_hidden_long_enough(gpointer);
  static gboolean on_icons_pending(gpointer);
  void cancel_memory_release();
  static gboolean on_window_state_event(GtkWidget*, GdkEventWindowState*, gpointer);
  static gboolean on_key_press_event(GtkWidget*, GdkEventKey*, gpointer);
  static void on_scale_factor_changed(GObject*, GParamSpec*, gpointer);

  Application& m_app;
  std::string m_label;
  GtkWidget* m_window;
  GtkWidget* m_stack;
  std::vector<std::unique_ptr<WebView>> m_views;
  int m_x = 0;
  int m_y = 0;
  bool m_placed = false;
  std::optional<std::pair<int, int>> m_hidden_frame_position;  // logical pixels
  std::vector<RgbaImage> m_icons;        // the program icon at each size
  std::optional<RgbaImage> m_overlay;    // on every icon of the window's list
  // Until the window is first mapped GTK reports it neither maximised nor full screen,
  // whatever it was asked to open as; these keep what it was asked for.
  bool m_mapped_once = false;
  // Wayland only: GTK never learns that the compositor minimised the window, nor that the
  // user brought it back; this says the program minimised it and it has not had the
  // focus since.
  bool m_minimize_requested = false;
  std::string m_activation_token;  // for the next focus request (set_startup_id)
  bool m_opens_maximized = false;
  bool m_opens_fullscreen = false;
  std::optional<std::chrono::milliseconds> m_release_memory_when_hidden;
  glib::SourceId m_memory_release;  // the pending release while hidden
  glib::SourceId m_icons_pending;   // the icon list's next composition, while one is due
  glib::SourceId m_attention_check;  // X11: whether the last focus request was refused, while due
  std::function<bool(const shortcuts::KeyStroke&)> m_on_key_press;
};

}  // namespace velmora::gtk
