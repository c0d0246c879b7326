/*
 * Each getter copies its field out under that field's own mutex, and each setter moves the new
 * value in under the same mutex.
 */
#include "shell/app_state.hpp"

#include <utility>

namespace velmora {

std::optional<std::string> AppState::theme() const {
  std::lock_guard lock(m_theme_lock);
  return m_theme;
}

void AppState::set_theme(std::optional<std::string> theme) {
  // This is filtered before the lock is taken, and the match is exact, so "Light" is stored as
  // absent.
  if (theme && *theme != "light" && *theme != "dark") theme.reset();
  std::lock_guard lock(m_theme_lock);
  m_theme = std::move(theme);
}

Badge AppState::badge() const {
  std::lock_guard lock(m_badge_lock);
  return m_badge;
}

void AppState::set_badge(Badge badge) {
  std::lock_guard lock(m_badge_lock);
  m_badge = std::move(badge);
}

}  // namespace velmora
