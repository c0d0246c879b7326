#pragma once
// The keys the shell owns in its main window, decided before the page sees them. Every
// other key goes to the page unchanged.

#include <string_view>

namespace velmora::shortcuts {

enum class Action {
  none,  // not the shell's: the page gets the key
  reload,
  reload_bypassing_cache,
  zoom_in,
  zoom_out,
  zoom_reset,
  quit,
  close_window,
};

// One key press as the platform reports it: the key's name after the keyboard layout
// applied Shift ("r", "R", "plus", "equal", "F5", "KP_Add"; X11 key symbol names) and the
// modifiers held.
struct KeyStroke {
  std::string_view key;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

// Ctrl+R and F5 reload, Ctrl+Shift+R and Ctrl+F5 reload bypassing the cache; Ctrl+= and
// Ctrl++ (Shift or not, main or keypad) zoom in, Ctrl+- zooms out, Ctrl+0 resets (Shift or not);
// Ctrl+Q quits, Ctrl+W closes the window. Alt or Super held: never the shell's.
Action action_for(const KeyStroke& key);

}  // namespace velmora::shortcuts
