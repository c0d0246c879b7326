#include "shell/exit.hpp"

namespace velmora {

void prepare_for_exit(AppState& state, WindowStateService& window_state) {
  // Quitting first, so that a close request caused by the exit already sees it.
  state.start_quitting();
  window_state.save_all_or_log();
}

}  // namespace velmora
