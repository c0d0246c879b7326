#pragma once
// Page calls reaching the shell: each is checked against the access policy first, then
// runs as a window command (the caption buttons and drag regions of the title bar) or as
// one of the shell's bridge commands.

#include <string>
#include <string_view>

#include "core/access_policy.hpp"
#include "core/json.hpp"
#include "host/application.hpp"
#include "shell/app_state.hpp"

namespace velmora {

void handle_bridge_call(host::Application& app, const access::AccessPolicy& policy, AppState& state,
                        const access::CallerIdentity& caller, std::string_view command, const json::Value& args,
                        const host::BridgeReply& reply);

// minimize, toggle_maximize, close, start_dragging, internal_toggle_maximize on the window
// that `args.label` names, or on the caller's own window without a label. Answers null.
bool is_window_command(std::string_view command);
Result<json::Value> run_window_command(host::Application& app, const access::CallerIdentity& caller,
                                       std::string_view command, const json::Value& args);

// Leaves the minimised state, shows and focuses window `main`; each failure is ignored.
void show_main_window(host::Application& app);

}  // namespace velmora
