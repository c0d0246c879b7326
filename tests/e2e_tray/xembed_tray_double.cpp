/*
 * Stands in for an XEmbed system tray in tests: start() opens its own X connection, makes a 1x1
 * window the owner of screen 0's tray selection, and broadcasts MANAGER on the root window.
 * Because start() calls stop() first, a repeated start replaces the previous connection.
 */
#include "xembed_tray_double.hpp"

#include <X11/Xlib.h>

namespace velmora::test {

bool XembedTrayDouble::start() {
  stop();
  m_display = XOpenDisplay(m_display_name.c_str());
  if (!m_display) return false;
  const ::Window root = DefaultRootWindow(m_display);
  const ::Window manager = XCreateSimpleWindow(m_display, root, -1, -1, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False);
  XSetSelectionOwner(m_display, selection, manager, CurrentTime);
  // XSetSelectionOwner reports nothing, so ownership is read back. On false the display stays open
  // until stop().
  if (XGetSelectionOwner(m_display, selection) != manager) return false;
  // Tray icons learn of a new tray from this message on the root window.
  XEvent announce{};
  announce.xclient.type = ClientMessage;
  announce.xclient.window = root;
  announce.xclient.message_type = XInternAtom(m_display, "MANAGER", False);
  announce.xclient.format = 32;
  announce.xclient.data.l[0] = CurrentTime;
  announce.xclient.data.l[1] = static_cast<long>(selection);
  announce.xclient.data.l[2] = static_cast<long>(manager);
  XSendEvent(m_display, root, False, StructureNotifyMask, &announce);
  // Flushes the announcement before returning, so icons can see the tray once start() succeeds.
  XSync(m_display, False);
  return true;
}

void XembedTrayDouble::stop() {
  if (m_display) XCloseDisplay(m_display);
  m_display = nullptr;
}

}  // namespace velmora::test
