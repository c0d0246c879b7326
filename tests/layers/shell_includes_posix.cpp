// Compiled with velmora_shell's include roots only: the shell reaches the system through the
// host interfaces, so the POSIX layer's headers must not be found.
#include "host/system.hpp"
#include "host/posix/system.hpp"
