#include "shell/launch_at_login_service.hpp"

namespace velmora {

Result<bool> LaunchAtLoginService::is_enabled() { return autostart::is_enabled(*TRY(m_store->entries())); }

Result<void> LaunchAtLoginService::enable() {
  const auto entries = TRY(m_store->entries());
  return autostart::enable(*entries, TRY(m_store->launch_settings()));
}

Result<void> LaunchAtLoginService::disable() { return autostart::disable(*TRY(m_store->entries())); }

autostart::FirstRun LaunchAtLoginService::apply_first_run_default() {
  auto marker = m_store->first_run_marker();
  auto entries = m_store->entries();
  auto settings = m_store->launch_settings();
  if (!marker || !entries || !settings) return autostart::FirstRun::no_data_dir;
  return autostart::apply_first_run_default(**entries, *settings, marker.get());
}

}  // namespace velmora
