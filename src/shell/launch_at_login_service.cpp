/*
 * Each operation reads the entries from the store at call time and passes them to core/autostart.
 * Enable and disable log any failure and notify the listener before returning the result.
 */
#include "shell/launch_at_login_service.hpp"

#include "shell/log.hpp"

namespace velmora {

Result<bool> LaunchAtLoginService::is_enabled() { return autostart::is_enabled(*TRY(m_store->entries())); }

Result<void> LaunchAtLoginService::enable() {
  auto done = [this]() -> Result<void> {
    const auto entries = TRY(m_store->entries());
    // Entries are read before the launch settings. A failure of either returns early from the
    // lambda and still reaches the log and the listener.
    return autostart::enable(*entries, TRY(m_store->launch_settings()));
  }();
  log_if_failed("switching launch at login on", done);
  if (m_on_change) m_on_change();
  return done;
}

Result<void> LaunchAtLoginService::disable() {
  auto done = [this]() -> Result<void> { return autostart::disable(*TRY(m_store->entries())); }();
  log_if_failed("switching launch at login off", done);
  if (m_on_change) m_on_change();
  return done;
}

autostart::FirstRun LaunchAtLoginService::apply_first_run_default() {
  auto marker = m_store->first_run_marker();
  auto entries = m_store->entries();
  auto settings = m_store->launch_settings();
  // If any of the three reads fails, the result is no_data_dir.
  if (!marker || !entries || !settings) return autostart::FirstRun::no_data_dir;
  return autostart::apply_first_run_default(**entries, *settings, marker.get());
}

}  // namespace velmora
