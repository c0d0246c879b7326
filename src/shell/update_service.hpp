#pragma once
// The update flow as the program runs it: the "updates" platform service, which ends the
// updater loop when the application exits, and the program's own hooks for the flow (the
// real update check, installer hand-off, exit preparation and restart prompt).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/application.hpp"
#include "shell/app_state.hpp"
#include "shell/update_flow.hpp"
#include "shell/window_state_service.hpp"

namespace velmora {

class UpdatesService final : public host::Service {
 public:
  explicit UpdatesService(std::shared_ptr<UpdateFlow> flow) : m_flow(std::move(flow)) {}
  std::string_view name() const override { return "updates"; }
  Result<host::ServiceStart> start(host::Application&) override { return host::ServiceStart::proceed(); }
  // The loop stops at once when it is waiting; a cycle on the network is left behind.
  void application_exiting() override { m_flow->stop(); }

 private:
  std::shared_ptr<UpdateFlow> m_flow;
};

// The restart prompt: information icon, "Restart now" (default) then "Later", no owner.
host::DialogRequest restart_prompt_request();

struct ProgramUpdateSettings {
  std::string public_key;                 // the build's minisign key text
  std::string installer_kind;             // the build's installer kind
  std::vector<std::string> program_args;  // our own arguments, without the program path
  std::shared_ptr<host::ShellExecute> shell;      // the platform's launch of the installer
  std::shared_ptr<host::InstallerFiles> files;  // the platform's writing of it
};

// The program's hooks: checks with the update component over HTTPS, installs through the
// platform's shell launch, prepares the exit with `state` and `window_state`, and asks in a
// native dialog.
UpdateFlowHooks program_update_hooks(ProgramUpdateSettings settings, std::shared_ptr<AppState> state,
                                     std::shared_ptr<WindowStateService> window_state);

}  // namespace velmora
