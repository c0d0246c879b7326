#pragma once
// A desktop's notification service and file manager standing in on a test's private bus:
// owns org.freedesktop.Notifications and org.freedesktop.FileManager1, records every
// notification, every close and every folder shown, and acts as a user on the
// notifications (activates an action, dismisses one). Its own thread dispatches the bus.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/bus_thread.hpp"

namespace velmora::test {

struct Notified {
  std::uint32_t id = 0;
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // key, label, key, label, ...
  std::string desktop_entry;         // the hint of that name
};

// Whether the service says it renders markup in notification bodies ("body-markup"), as
// dunst does, or shows them as they are.
enum class BodyMarkup { plain, rendered };

class NotificationDouble {
 public:
  // Serves both names on the bus at `bus_address` once constructed; throws when it cannot.
  // A notification that replaces another keeps that one's id.
  explicit NotificationDouble(const std::string& bus_address, BodyMarkup markup = BodyMarkup::plain);
  ~NotificationDouble();
  NotificationDouble(const NotificationDouble&) = delete;
  NotificationDouble& operator=(const NotificationDouble&) = delete;

  std::vector<Notified> notified() const;
  // Ids the program closed with CloseNotification, in order.
  std::vector<std::uint32_t> closed() const;
  // The URIs of each ShowItems call, in order.
  std::vector<std::vector<std::string>> shown_items() const;
  // How many times the program asked for the service's capabilities.
  int capability_queries() const;

  // The user chose `action` ("default": clicked the notification).
  void invoke(std::uint32_t id, const std::string& action);
  // The same, with the activation token the desktop got for the user's click, sent just
  // before the action as a desktop's notification service does (its ActivationToken signal).
  void invoke(std::uint32_t id, const std::string& action, const std::string& activation_token);
  // The user dismissed the notification.
  void dismiss(std::uint32_t id);

  // Waits until `condition` holds over the recorded state.
  bool wait(std::chrono::milliseconds timeout, const std::function<bool()>& condition) const;
  // The first notification with `summary`, waiting for it.
  std::optional<Notified> wait_for(const std::string& summary, std::chrono::milliseconds timeout) const;

 private:
  void emit(const char* signal, GVariant* parameters);

  BodyMarkup m_markup;
  Recorded m_recorded;
  std::vector<Notified> m_notified;
  std::vector<std::uint32_t> m_closed;
  std::vector<std::vector<std::string>> m_shown_items;
  int m_capability_queries = 0;
  BusThread m_bus_thread;  // last: its thread ends before the state it records goes
  std::vector<unsigned> m_registrations;
};

}  // namespace velmora::test
