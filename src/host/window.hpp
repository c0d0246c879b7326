#pragma once
// Native top-level windows. Requests made on the main thread run at once.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/rgba_image.hpp"
#include "core/shortcuts.hpp"
#include "core/window_state.hpp"
#include "host/geometry.hpp"
#include "host/web_view.hpp"

namespace velmora::host {

struct WindowOptions {
  std::string label{};
  std::string title{};
  LogicalSize inner_size{};
  LogicalSize min_inner_size{};  // no maximum
  bool decorations = true;     // off: no system caption bar and frame
  bool visible = true;         // off: created hidden, shown later
  // Exclude the window from screen capture where the platform can.
  bool content_protected = false;
  // Once the window has been hidden this long (or created hidden), the engine lets go of
  // what it only keeps to be quicker (its memory caches) and the program returns freed
  // memory to the system. The pages go on running, but for views that give up their web
  // process while hidden (ViewOptions::while_hidden). Empty: never.
  std::optional<std::chrono::milliseconds> release_memory_when_hidden{};
  // Painted where no view covers the window, in the system's colour scheme. Empty: the
  // window's own background.
  std::optional<SchemeColors> background{};
  // Sees each key press in the window before the page does; true keeps it from the page.
  // Without one, every key goes to the page first.
  std::function<bool(const shortcuts::KeyStroke& key)> on_key_press{};
};

class Window;

// One event of a window, delivered on the main thread.
struct WindowEvent {
  enum class Kind { resized, scale_changed, close_requested, focus_gained, focus_lost, moved, destroyed };
  Kind kind{};
  PhysicalSize size{};   // resized: the new inner size
  double scale = 1.0;  // scale_changed: the new scale factor

  // close_requested only: the handler sets it to keep the window, which is otherwise
  // destroyed after the handler.
  bool prevent_close = false;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual std::string_view label() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<bool> is_maximized() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> toggle_maximize() = 0;
  // Asks the window to close: delivers close_requested like the user's close does.
  virtual Result<void> request_close() = 0;
  // Starts moving the window with the pointer, as a press on a caption would.
  virtual Result<void> start_dragging() = 0;

  // Placement as the window-state service reads and restores it: sizes are inner physical
  // pixels, positions the outer frame's top-left corner in physical screen pixels. Before
  // the window is first shown, the requests set where and how it will open.
  virtual Result<window_state::WindowSnapshot> snapshot() const = 0;
  virtual Result<void> set_outer_position(std::int32_t x, std::int32_t y) = 0;
  virtual Result<void> set_inner_size(PhysicalSize size) = 0;
  virtual Result<void> set_fullscreen(bool fullscreen) = 0;
  virtual Result<void> set_decorations(bool decorated) = 0;
  // Hands the window the desktop's activation token of a launch, so that the next show and
  // focus may raise it above other programs' windows.
  virtual Result<void> set_startup_id(std::string_view token) = 0;
  // Shows `overlay` over the bottom-right corner of the window's icon, where taskbars and
  // window switchers show it, or the plain icon when there is none.
  virtual Result<void> set_overlay_icon(const std::optional<RgbaImage>& overlay) = 0;

  // Builds a child web view and places it at `bounds`. Fails when the engine is missing
  // or the label is taken.
  virtual Result<WebView*> add_view(const ViewOptions& options, LogicalRect bounds) = 0;
};

}  // namespace velmora::host
