#pragma once
// The one preparation for a real exit (the tray's Quit, an update's installation): from
// here on a close request lets the window go, and the windows' state is on disk.

#include "shell/app_state.hpp"
#include "shell/window_state_service.hpp"

namespace velmora {

// Sets `quitting`, then saves the state of every window; a failed save is ignored. The
// caller then ends the application or starts the installer. Main thread (the save reads
// the windows).
void prepare_for_exit(AppState& state, WindowStateService& window_state);

}  // namespace velmora
