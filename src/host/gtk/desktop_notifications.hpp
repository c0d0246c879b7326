#pragma once
// Desktop notifications through the freedesktop notification service on the session bus
// (org.freedesktop.Notifications). Without a bus or a service nothing is shown.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

#include "core/notification_text.hpp"
#include "glib/glib_id.hpp"
#include "glib/gobject_ptr.hpp"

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

  // `summary` and `body` are plain text, whoever wrote them: each is cut to its bound
  // (notification_text), and the body, which a service that advertises "body-markup"
  // renders as markup, is escaped for such a service (its capabilities are asked once per
  // owner of the service's name; notifications wait for the answer). A notification with the
  // same non-empty `tag` as one still shown takes that one's place on the desktop, whose
  // handlers then never run. Beyond kNotificationsPerSecond in a second a notification is
  // not shown, and its `on_closed` runs soon after (never within this call).
  // `actions` are (key, label) pairs; "default" is the click on the notification. Main
  // thread only. The handlers run on the main thread: `on_action` each time the user
  // chooses an action, `on_closed` once when the service takes the notification away.
  Key show(const std::string& summary, const std::string& body, std::vector<std::pair<std::string, std::string>> actions,
           ActionHandler on_action, ClosedHandler on_closed = {}, const std::string& tag = {});
  // Takes the notification off the screen (also one whose showing is still under way);
  // neither of its handlers runs.
  void close(Key key);

  // Runs an action handler with the activation token the service sent for that action
  // (its ActivationToken signal, "" when none came), so that a window the action brings
  // forward may present itself with it.
  using ActivationScope = std::function<void(std::string token, const std::function<void()>& run)>;
  void set_activation_scope(ActivationScope scope) { m_activation_scope = std::move(scope); }

 private:
  struct Shown {
    std::uint32_t id = 0;  // the service's, once its answer has come
    bool close_requested = false;
    bool closing = false;  // closed, unless a notification with its tag replaces it first
    // A newer notification with its tag takes its place on the desktop: it stays until
    // then, without handlers, and is never closed on its own.
    bool superseded = false;
    std::string tag;
    ActionHandler on_action;
    ClosedHandler on_closed;
    std::string activation_token{};  // sent just before the action it belongs to
  };
  // A notification not sent yet: until the service's capabilities are known, and until the
  // notification it replaces has its id.
  struct Outgoing {
    Key key = 0;
    std::string summary;
    std::string body;
    std::vector<std::pair<std::string, std::string>> actions;
    Key replaces = 0;
  };
  // What the current owner of the service's name does with the body.
  enum class BodyMarkup { unknown, asking, plain, rendered };

  GDBusConnection* bus();
  void drop_bus();
  void send_waiting();
  void ask_capabilities();
  void notify(const Outgoing& outgoing, std::uint32_t replaces_id);
  void shown(Key key, std::uint32_t id);
  void close_now(Key key);
  void close_on_service(std::uint32_t id);
  std::map<Key, Shown>::iterator find_id(std::uint32_t id);
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
                        gpointer data);

  glib::GObjectPtr<GDBusConnection> m_bus;
  bool m_bus_tried = false;
  glib::SignalSubscription m_subscription;
  glib::SignalSubscription m_owner_changes;
  glib::SignalHandler m_bus_closed;
  Key m_last_key = 0;
  std::map<Key, Shown> m_shown;
  std::deque<Outgoing> m_waiting;
  BodyMarkup m_body_markup = BodyMarkup::unknown;
  // Counts the service's owners: an answer from an earlier one is not this one's.
  std::uint64_t m_owner_generation = 0;
  notification_text::RateLimit m_rate{notification_text::kNotificationsPerSecond};
  ActivationScope m_activation_scope;
  // Replies that arrive after this object is gone find this false.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace velmora::gtk
