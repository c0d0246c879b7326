#pragma once
// The user's settings for the life of the program: read from the settings file at start,
// changed by the tray menu and the keys, written back (atomically) on every change, and
// announced to whoever shows them. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "core/settings.hpp"
#include "host/system.hpp"

namespace velmora {

class UserSettings {
 public:
  using Listener = std::function<void(const settings::Settings&)>;

  // Reads `file` at once (null: the defaults, never saved). A file that cannot be read or
  // holds anything unexpected gives the defaults for what it affects, with each problem in
  // the log; the start goes on either way.
  explicit UserSettings(std::shared_ptr<host::SettingsFile> file);

  const settings::Settings& get() const { return m_settings; }

  // Applies `change`; when it changed anything, writes the file (a failure is logged and
  // the new value kept for this run) and tells every listener.
  void update(const std::function<void(settings::Settings&)>& change);

  // Called after each change, in the order added.
  void on_change(Listener listener) { m_listeners.push_back(std::move(listener)); }

 private:
  std::shared_ptr<host::SettingsFile> m_file;
  settings::Settings m_settings;
  std::vector<Listener> m_listeners;
};

}  // namespace velmora
