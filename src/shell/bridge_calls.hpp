#pragma once
// Page calls reaching the shell: each is checked against the access policy first, then
// decoded by its row of the bridge's command table (core/bridge_commands.hpp) and run by
// that row's handler: the application's commands, or the window commands of the title
// bar's caption buttons and drag regions.

#include <memory>
#include <string_view>

#include "core/access_policy.hpp"
#include "core/json.hpp"
#include "host/application.hpp"
#include "shell/app_state.hpp"
#include "shell/badge.hpp"
#include "shell/launch_at_login.hpp"
#include "shell/main_window.hpp"
#include "shell/updates.hpp"

namespace velmora {

// What the page calls reach, for the life of the process. `policy`, `state` and `updates`
// are required; each service left empty leaves out the effect it owns (no overlay, no
// tray, no restart prompt), and without launch at login both autostart commands answer
// false.
struct BridgeContext {
  const access::AccessPolicy* policy = nullptr;
  std::shared_ptr<AppState> state{};
  std::shared_ptr<Updates> updates{};
  std::shared_ptr<LaunchAtLogin> launch_at_login{};
  BadgeOutlets badge{};
  std::shared_ptr<RestartPrompt> restart_prompt{};
};

// Checks the call against the policy, runs it and answers it. A refused call, an unknown
// command or a malformed argument rejects it with nothing done; failures of the tray,
// overlay and launch-at-login services never do. A window command acts on the window that
// `args.label` names, or on the caller's own window without a label, and answers null; a
// window that is missing or refuses the request rejects it.
void handle_bridge_call(host::Application& app, const BridgeContext& context, const access::CallerIdentity& caller,
                        std::string_view command, const json::Value& args, host::BridgeReply reply);

// Whether the program starts at login; false without the service or when it cannot be read.
bool autostart_enabled(LaunchAtLogin* launch_at_login);

}  // namespace velmora
