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

#include "host/gtk/glib_id.hpp"
#include "host/gtk/gobject_ptr.hpp"

namespace velmora::gtk {

class DesktopNotifications {
 public:
  // Called with the key of the action the user chose: "default" for a click on the
  // notification itself.
  using ActionHandler = std::function<void(const std::string& action)>;
  // The service took the notification away (expired, dismissed, or closed otherwise).
  using ClosedHandler = std::function<void()>;
  // Names one shown notification for close(); never 0.
  using Key = std::uint64_t;

  DesktopNotifications() = default;
  ~DesktopNotifications() { *m_alive = false; }
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // `actions` are (key, label) pairs; "default" is the click on the notification. Main
  // thread only. The handlers run on the main thread: `on_action` each time the user
  // chooses an action, `on_closed` once when the service takes the notification away.
  Key show(const std::string& summary, const std::string& body, std::vector<std::pair<std::string, std::string>> actions,
           ActionHandler on_action, ClosedHandler on_closed = {});
  // Takes the notification off the screen (also one whose showing is still under way);
  // neither of its handlers runs.
  void close(Key key);

 private:
  struct Shown {
    std::uint32_t id = 0;  // the service's, once its answer has come
    bool close_requested = false;
    ActionHandler on_action;
    ClosedHandler on_closed;
  };

  GDBusConnection* bus();
  void drop_bus();
  void shown(Key key, std::uint32_t id);
  void close_on_service(std::uint32_t id);
  std::map<Key, Shown>::iterator find_id(std::uint32_t id);
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
                        gpointer data);

  GObjectPtr<GDBusConnection> m_bus;
  bool m_bus_tried = false;
  SignalSubscription m_subscription;
  SignalHandler m_bus_closed;
  Key m_last_key = 0;
  std::map<Key, Shown> m_shown;
  // Replies that arrive after this object is gone find this false.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace velmora::gtk
