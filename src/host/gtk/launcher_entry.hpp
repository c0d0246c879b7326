#pragma once
// The unread count on the program's launcher, for docks that show counts: the
// com.canonical.Unity.LauncherEntry signal on the session bus, naming the installed
// desktop file.
//
// Docks listen for the Update signal and do not ask for counts when they start, so a dock
// that starts after the count was set (at login the program often starts first) would show
// none until the next change. The entry therefore sends the count again whenever a new
// program appears on the bus (a connection, or a name taken): kResendDelay after it, time
// for that program to subscribe (a dock takes its well-known name once it is set up), one
// re-send for all that appear meanwhile. A count of 0 is not sent again: a dock that has
// just started shows none. Query answers a dock that does ask.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/error.hpp"
#include "glib/glib_id.hpp"
#include "glib/gobject_ptr.hpp"

namespace velmora::gtk {

class LauncherEntry {
 public:
  // Fails without a session bus.
  static Result<std::unique_ptr<LauncherEntry>> create();
  // False once its bus has closed: the entry has let go of it and does nothing more; a new
  // entry is for the next bus.
  bool connected() const { return m_bus != nullptr; }
  LauncherEntry(const LauncherEntry&) = delete;
  LauncherEntry& operator=(const LauncherEntry&) = delete;

  // Publishes `count` (hidden when 0). Sent on every call, so that a dock started since the
  // last change catches up; docks that ask instead get it from Query.
  void set_count(std::uint32_t count);

  static constexpr const char* kObjectPath = "/com/velmora/desktop/LauncherEntry";
  static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
  static constexpr std::chrono::milliseconds kResendDelay{1000};

 private:
  explicit LauncherEntry(glib::GObjectPtr<GDBusConnection> bus) : m_bus(std::move(bus)) {}
  GVariant* properties() const;

  void drop_bus();
  void send();

  glib::GObjectPtr<GDBusConnection> m_bus;
  glib::SignalHandler m_bus_closed;
  glib::ObjectRegistration m_registration;
  glib::SignalSubscription m_name_changes;
  glib::SourceId m_resend;
  std::uint32_t m_count = 0;
};

}  // namespace velmora::gtk
