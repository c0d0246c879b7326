#pragma once
// A StatusNotifierWatcher standing in for a panel: owns org.kde.StatusNotifierWatcher on a
// bus, records every item that registers and every signal items send, and can leave the
// bus and come back as a restarting panel does. Its own thread dispatches the bus.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/bus_thread.hpp"

namespace velmora::test {

class WatcherDouble {
 public:
  explicit WatcherDouble(const std::string& bus_address);
  ~WatcherDouble();
  WatcherDouble(const WatcherDouble&) = delete;
  WatcherDouble& operator=(const WatcherDouble&) = delete;

  // Takes the watcher's name and serves it; stop() lets the name go.
  void start();
  void stop();

  // The service names items registered with, in order.
  std::vector<std::string> registrations() const;
  // How many signals named `member` (NewIcon, NewToolTip, ...) items have sent.
  int signal_count(const std::string& member) const;
  // When each of them arrived, by the system clock (which pages can read too).
  std::vector<std::chrono::system_clock::time_point> signal_times(const std::string& member) const;
  // Waits until `condition` holds over the recorded state.
  bool wait(std::chrono::milliseconds timeout, const std::function<bool()>& condition);

  GDBusConnection* connection() const { return m_bus; }

  // A call on the bus from the test's thread; nullptr (and `error`) on failure.
  GVariant* call(const std::string& destination, const std::string& path, const std::string& interface,
                 const std::string& method, GVariant* parameters, std::string* error = nullptr);
  GVariant* property(const std::string& destination, const std::string& path, const std::string& interface,
                     const std::string& name);

  struct MenuItem {
    int id;
    std::string label;
    std::string toggle_type{};  // "checkmark" for a check item
    int toggle_state = -1;      // 1 checked, 0 not, -1 not given
  };
  // The top-level items of `item`'s dbusmenu at /MenuBar, in order; empty on failure.
  std::vector<MenuItem> menu_items(const std::string& item);
  // Sends `clicked` for the menu item `id`; false when the call failed.
  bool click_menu_item(const std::string& item, int id);

 private:
  void record_signal(const char* member);

  BusThread m_bus_thread;
  GDBusConnection* m_bus;
  unsigned m_registration = 0;
  unsigned m_subscription = 0;
  Recorded m_recorded;
  std::vector<std::string> m_registrations;
  std::map<std::string, int> m_signals;
  std::map<std::string, std::vector<std::chrono::system_clock::time_point>> m_signal_times;
};

}  // namespace velmora::test
