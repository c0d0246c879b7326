#pragma once
// The launch-at-login service as the shell's commands see it: read, switch on, switch off.
// The platform's implementation (XDG autostart entries on Linux) sits behind it.

#include "core/error.hpp"

namespace velmora {

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  // Whether the program starts at login; an error when the state cannot be read.
  virtual Result<bool> is_enabled() = 0;
  // Registers the program to start hidden at login.
  virtual Result<void> enable() = 0;
  // Removes the registration from every scope it can.
  virtual Result<void> disable() = 0;
};

}  // namespace velmora
