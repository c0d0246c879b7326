#pragma once
// The main window's settings the shell tests compose it with.

#include "shell/main_window.hpp"

namespace velmora::test {

inline MainWindowSettings main_window_settings(bool hidden = false) {
  return {.app_url = "https://chat.example.com/",
          .app_origin = "https://chat.example.com",
          .content_protected = true,
          .start_hidden = hidden};
}

}  // namespace velmora::test
