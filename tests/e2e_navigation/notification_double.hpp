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
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // key, label, key, label, ...
  std::string desktop_entry;         // the hint of that name
};

class NotificationDouble {
 public:
  // Serves both names on the bus at `bus_address` once constructed; throws when it cannot.
  explicit NotificationDouble(const std::string& bus_address);
  ~NotificationDouble();
  NotificationDouble(const NotificationDouble&) = delete;
  NotificationDouble& operator=(const NotificationDouble&) = delete;

  std::vector<Notified> notified() const;
  // Ids the program closed with CloseNotification, in order.
  std::vector<std::uint32_t> closed() const;
  // The URIs of each ShowItems call, in order.
  std::vector<std::vector<std::string>> shown_items() const;

  // The user chose `action` ("default": clicked the notification).
  void invoke(std::uint32_t id, const std::string& action);
  // The user dismissed the notification.
  void dismiss(std::uint32_t id);

  // Waits until `condition` holds over the recorded state.
  bool wait(std::chrono::milliseconds timeout, const std::function<bool()>& condition) const;
  // The first notification with `summary`, waiting for it.
  std::optional<Notified> wait_for(const std::string& summary, std::chrono::milliseconds timeout) const;

 private:
  void emit(const char* signal, GVariant* parameters);

  Recorded m_recorded;
  std::vector<Notified> m_notified;
  std::vector<std::uint32_t> m_closed;
  std::vector<std::vector<std::string>> m_shown_items;
  BusThread m_bus_thread;  // last: its thread ends before the state it records goes
  std::vector<unsigned> m_registrations;
};

}  // namespace velmora::test
