#pragma once
// Keyboard focus between a window's web views, as between the parts of one window: Tab and
// Shift+Tab go from the last (or first) element of one view's page straight to the first
// (or last) element of the next view's page, with no stop on a view with nothing focused in
// it, and a view the keyboard reaches only on purpose (a title bar) gives the focus back to
// the element of the page that had it.

#include <webkit2/webkit2.h>

#include "host/web_view.hpp"

namespace velmora::gtk {

// Called once for every web view of a window, before its first page loads.
//
// Every view: a Tab press that the engine hands back because it left the view's page (the
// page had no further element) is passed on to the view the focus moved to, whose page then
// takes it as its own Tab and focuses its first element (its last for Shift+Tab). A press
// that nothing takes is passed round at most once, so pages without focusable elements never
// pass it back and forth.
//
// KeyboardFocus::keyboard_only besides: a click on the view leaves the keyboard focus where
// it was, and once the keyboard has used the view (a key that presses a button, or Escape)
// the focus goes back to the view that had it before and, in its page, to the element that
// had it before Tab took the focus away; the view's own page lets go of its focused element,
// so that the keyboard enters it afresh the next time.
void follow_keyboard_focus(WebKitWebView* view, host::KeyboardFocus focus);

}  // namespace velmora::gtk
