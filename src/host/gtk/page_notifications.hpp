#pragma once
// A page's notification (the Notifications API) shown on the desktop.

#include <functional>
#include <memory>

#include <webkit2/webkit2.h>

#include "host/gtk/desktop_notifications.hpp"

namespace velmora::gtk {

// Shows `notification` through `desktop` (which must outlive it). Activating it runs
// `on_activated` (bringing the program forward) and then the page's own click handler,
// unless the view is gone by then (`view_alive` expired); the page closing it takes it off
// the desktop, and the desktop dismissing it tells the page.
void show_on_desktop(WebKitNotification* notification, DesktopNotifications& desktop, std::weak_ptr<bool> view_alive,
                     std::function<void()> on_activated);

}  // namespace velmora::gtk
