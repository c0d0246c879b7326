#pragma once
// The notification-area icon: an image, a tooltip, a fixed menu, and the clicks on it.
// Created once and kept until the process ends. Requests and events run on the main thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/rgba_image.hpp"

namespace velmora::host {

// One pointer event on the icon. The platform delivers a primary click (the icon
// "activated") as a released left-button click; menus never reach the click handler.
struct TrayEvent {
  enum class Kind { click, double_click, pointer_enter, pointer_move, pointer_leave };
  enum class Button { left, right, middle };
  enum class State { pressed, released };
  Kind kind = Kind::click;
  Button button = Button::left;
  State state = State::released;
};

struct TrayMenuItem {
  enum class Kind { normal, check };
  std::string id;
  // The label; an underscore marks the next letter as the item's access key ("_Quit").
  std::string text;
  Kind kind = Kind::normal;
  bool checked = false;  // check items only
};

struct TrayOptions {
  std::string id{};
  RgbaImage image{};
  // The same icon drawn at the other sizes a panel may ask for (a high-DPI panel, a larger bar).
  std::vector<RgbaImage> other_sizes{};
  std::string tooltip{};
  std::vector<TrayMenuItem> menu{};  // in order, no separators
  std::function<void(const TrayEvent& event)> on_event{};
  std::function<void(std::string_view item_id)> on_menu_item{};
  // shown() changed: false when the last notification area showing the icon went away (a
  // panel that restarts or crashes, a tray that exits), true when one shows it again.
  std::function<void(bool shown)> on_shown_changed{};
  // The menu is about to be shown (where the platform says so): a moment to bring check
  // items up to date.
  std::function<void()> on_menu_opening{};
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual std::string_view id() const = 0;
  virtual Result<void> set_image(const RgbaImage& image, const std::vector<RgbaImage>& other_sizes) = 0;
  virtual Result<void> set_tooltip(std::string_view tooltip) = 0;
  // Whether some notification area on the desktop shows the icon now. Without one the
  // user has no way to the program while its window is hidden.
  virtual bool shown() const = 0;
  // Sets the check mark of check item `id`; nothing for any other item.
  virtual Result<void> set_item_checked(std::string_view id, bool checked) = 0;
};

}  // namespace velmora::host
