#pragma once
// The Linux system services without a toolkit: the single-instance lock and socket in the
// runtime directory, the window-state file and the XDG autostart entries of this user.

#include "host/system.hpp"

namespace velmora::posix {

host::System make_system();

}  // namespace velmora::posix
