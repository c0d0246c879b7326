#pragma once
// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications). Without a bus or a service nothing is shown.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace velmora::gtk {

class DesktopNotifications {
 public:
  // Called with the key of the action the user chose: "default" for a click on the
  // notification itself.
  using ActionHandler = std::function<void(const std::string& action)>;

  DesktopNotifications() = default;
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // `actions` are (key, label) pairs; "default" is the click on the notification. Main
  // thread only; `on_action` runs on the main thread at most once.
  void show(const std::string& summary, const std::string& body, std::vector<std::pair<std::string, std::string>> actions,
            ActionHandler on_action);

 private:
  GDBusConnection* bus();
  void drop_bus();
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
                        gpointer data);

  GDBusConnection* m_bus = nullptr;
  bool m_bus_tried = false;
  guint m_subscription = 0;
  gulong m_bus_closed = 0;
  std::map<std::uint32_t, ActionHandler> m_shown;
  // Replies that arrive after this object is gone find this false.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace velmora::gtk
