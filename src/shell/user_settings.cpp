/*
 * The settings are read once, when the object is built, and each update applies a change to a
 * copy. The file is written and listeners are told only when that copy differs from the current
 * settings.
 */
#include "shell/user_settings.hpp"

#include "core/log.hpp"
#include "shell/log.hpp"

namespace velmora {

// A null file keeps the defaults, with no read and no later write.
UserSettings::UserSettings(std::shared_ptr<host::SettingsFile> file) : m_file(std::move(file)) {
  if (!m_file) return;
  const auto text = m_file->read();
  if (!text) {
    log_failure("reading the settings file " + m_file->place() + " (defaults used)", text.error());
    return;
  }
  auto parsed = settings::parse(*text);
  for (const std::string& problem : parsed.problems) {
    log::warning("settings file " + m_file->place() + ": " + problem);
  }
  // Parse problems are only logged; what parse returned replaces the defaults.
  m_settings = parsed.settings;
}

void UserSettings::update(const std::function<void(settings::Settings&)>& change) {
  settings::Settings next = m_settings;
  change(next);
  if (next == m_settings) return;
  m_settings = next;
  if (m_file) log_if_failed("saving the settings file " + m_file->place(), m_file->write(settings::serialize(m_settings)));
  // Listeners are told even when saving failed, since the new value is kept for this run.
  for (const Listener& listener : m_listeners) listener(m_settings);
}

}  // namespace velmora
