#pragma once
// State shared by the UI thread and background threads for the life of the process. Each
// field has its own lock or is atomic; a lock is held only while a value is copied in or
// out, never across a call into a window, tray, dialog or network service.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "shell/badge.hpp"

namespace velmora {

class AppState {
 public:
  // "light", "dark" or absent; any other text is stored as absent.
  std::optional<std::string> theme() const;
  void set_theme(std::optional<std::string> theme);

  Badge badge() const;
  void set_badge(Badge badge);

  bool quitting() const { return m_quitting.load(); }
  // Sets the flag; it never goes back to false. Returns the previous value.
  bool start_quitting() { return m_quitting.exchange(true); }

 private:
  mutable std::mutex m_theme_lock;
  std::optional<std::string> m_theme;
  mutable std::mutex m_badge_lock;
  Badge m_badge;
  std::atomic<bool> m_quitting{false};
};

}  // namespace velmora
