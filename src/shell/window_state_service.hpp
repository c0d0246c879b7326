#pragma once
// The window-state service: loads the saved table when it starts, puts every new window
// back where the table says, follows the windows' moves and close requests, and writes the
// table when asked and when the application exits. Moves and resizes alone never write
// the file.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/window_state.hpp"
#include "host/application.hpp"
#include "host/system.hpp"

namespace velmora {

class WindowStateService final : public host::Service {
 public:
  using Loader = std::function<window_state::StateTable()>;
  using Writer = std::function<Result<void>(std::string_view text)>;

  WindowStateService(Loader load, Writer write,
                     window_state::StateFlags selection = window_state::kProgramSelection);
  // Over the platform's window-state file.
  explicit WindowStateService(std::shared_ptr<host::WindowStateFile> file);

  std::string_view name() const override { return "window-state"; }
  Result<host::ServiceStart> start(host::Application& app) override;
  void window_created(host::Window& window) override;
  void window_event(host::Window& window, const host::WindowEvent& event) override;
  void application_exiting() override;

  // Writes the state of every open window (refreshed from the window) together with the
  // entries of closed ones. Main thread: it reads the windows. A window whose state cannot
  // be read keeps its last entry.
  Result<void> save_all();
  // save_all where nobody waits for the answer (closing, exiting): a failure is logged, and
  // the file written last stays as it was.
  void save_all_or_log();

  // The entry for `label`, for tests and diagnostics.
  std::optional<window_state::WindowState> entry(std::string_view label) const;

 private:
  window_state::StateFlags m_selection;
  Loader m_load;
  Writer m_write;
  std::unique_ptr<window_state::WindowStateTable> m_table;
  host::Application* m_app = nullptr;
  std::vector<host::Window*> m_windows;  // the open windows, in creation order
};

}  // namespace velmora
