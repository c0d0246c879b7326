#include "host/gtk/page_notifications.hpp"

#include <string>

#include "glib/gobject_ptr.hpp"
#include "glib/signals.hpp"

namespace velmora::gtk {

void show_on_desktop(WebKitNotification* notification, DesktopNotifications& desktop, std::weak_ptr<bool> view_alive,
                     std::function<void()> on_activated) {
  const std::shared_ptr<WebKitNotification> held(WEBKIT_NOTIFICATION(g_object_ref(notification)), glib::GObjectUnref{});
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  const char* tag = webkit_notification_get_tag(notification);
  const DesktopNotifications::Key key = desktop.show(
      title ? title : "", body ? body : "", {{"default", "Open"}},
      [alive = std::move(view_alive), on_activated = std::move(on_activated), held](const std::string& action) {
        if (action != "default") return;
        if (alive.expired()) return;
        on_activated();
        webkit_notification_clicked(held.get());
      },
      [held] { webkit_notification_close(held.get()); }, tag ? tag : "");
  // Connected for the notification's life.
  glib::connect(notification, "closed", [&desktop, key](WebKitNotification*) { desktop.close(key); }).forget();
}

}  // namespace velmora::gtk
