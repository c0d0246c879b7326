#pragma once
// The unread count on the program's launcher, for docks that show counts: the
// com.canonical.Unity.LauncherEntry signal on the session bus, naming the installed
// desktop file.

#include <gio/gio.h>

#include <cstdint>
#include <memory>

#include "core/error.hpp"
#include "host/gtk/glib_id.hpp"
#include "host/gtk/gobject_ptr.hpp"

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

 private:
  explicit LauncherEntry(GObjectPtr<GDBusConnection> bus) : m_bus(std::move(bus)) {}
  GVariant* properties() const;

  void drop_bus();

  GObjectPtr<GDBusConnection> m_bus;
  SignalHandler m_bus_closed;
  ObjectRegistration m_registration;
  std::uint32_t m_count = 0;
};

}  // namespace velmora::gtk
