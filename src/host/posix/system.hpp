#pragma once
// The Linux system services without a toolkit: the single-instance lock and socket in the
// runtime directory, the window-state file and the XDG autostart entries of this user.

#include <optional>
#include <string>
#include <string_view>

#include "host/system.hpp"

namespace velmora::posix {

host::System make_system();

// host::Platform::take_environment_variable for this process (getenv, then unsetenv).
std::optional<std::string> take_environment_variable(std::string_view name);

}  // namespace velmora::posix
