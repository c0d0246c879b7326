#include "core/shortcuts.hpp"

namespace velmora::shortcuts {

Action action_for(const KeyStroke& key) {
  if (key.alt || key.super) return Action::none;
  const std::string_view k = key.key;
  if (!key.ctrl) {
    if (k == "F5") return key.shift ? Action::none : Action::reload;
    return Action::none;
  }
  if (k == "r" || k == "R") return key.shift ? Action::reload_bypassing_cache : Action::reload;
  if (k == "F5") return key.shift ? Action::none : Action::reload_bypassing_cache;
  // Zoom in is Ctrl+= on layouts where + needs Shift, and Ctrl++ where it does not.
  if (k == "equal" || k == "plus" || k == "KP_Add") return Action::zoom_in;
  // Shift may be needed for these on some layouts (- is Shift+6 on AZERTY, 0 Shift+à),
  // and turns - into _ on others: it changes nothing here.
  if (k == "minus" || k == "underscore" || k == "KP_Subtract") return Action::zoom_out;
  if (k == "0" || k == "KP_0") return Action::zoom_reset;
  if (key.shift) return Action::none;
  if (k == "q" || k == "Q") return Action::quit;
  if (k == "w" || k == "W") return Action::close_window;
  return Action::none;
}

}  // namespace velmora::shortcuts
