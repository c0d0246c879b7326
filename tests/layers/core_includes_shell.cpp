// Compiled with velmora_core's include roots only: it must not find the shell's header.
#include "core/error.hpp"
#include "shell/run.hpp"
