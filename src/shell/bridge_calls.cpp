/*
 * Answers a page call in three steps: the policy check, decoding into a variant of typed commands,
 * and std::visit to the run overload for that type. Each handler takes a Call that bundles the
 * application, the context and the caller. Handlers answer null, except the two autostart
 * commands, which answer the state read back. The window commands share on_window.
 */
#include "shell/bridge_calls.hpp"

#include <utility>
#include <variant>

#include "core/bridge_commands.hpp"
#include "shell/title_bar.hpp"

namespace velmora {

namespace {

// One call as its handler sees it.
struct Call {
  // These are references, not copies: a Call never outlives the handle_bridge_call that builds it.
  host::Application& app;
  const BridgeContext& context;
  const access::CallerIdentity& caller;
};

// ---- One handler for each row of the command table ----

Result<json::Value> run(const Call& call, const bridge::ShowWindow&) {
  show_main_window(call.app, call.context);
  return json::Value(nullptr);
}

Result<json::Value> run(const Call& call, const bridge::SetBadge& set) {
  // The page's count and image are passed on unchanged; update_badge stores them, then refreshes
  // the tray and the overlay.
  update_badge(call.app, *call.context.state, call.context.badge, {.count = set.count, .image = set.image});
  return json::Value(nullptr);
}

Result<json::Value> run(const Call& call, const bridge::SetInCall& set) {
  // Stored first: ending a call is what lets a held-back prompt show.
  call.context.updates->set_in_call(set.in_call);
  // The prompt is asked on every change, starting a call too, whenever a prompt service exists.
  if (call.context.restart_prompt) call.context.restart_prompt->prompt_restart(call.app);
  return json::Value(nullptr);
}

Result<json::Value> run(const Call& call, const bridge::SetTheme& set) {
  call.context.state->set_theme(set.theme);
  // This runs after the store, so the title bar reads the theme already narrowed by set_theme,
  // with an unknown name seen as absent.
  sync_title_bar(call.app, *call.context.state);
  return json::Value(nullptr);
}

Result<json::Value> run(const Call& call, const bridge::GetAutostart&) {
  return json::Value(autostart_enabled(call.context.launch_at_login.get()));
}

Result<json::Value> run(const Call& call, const bridge::SetAutostart& set) {
  // The state read back is the answer, so a change that failed shows as no change.
  if (LaunchAtLogin* service = call.context.launch_at_login.get()) {
    (void)(set.enabled ? service->enable() : service->disable());
  }
  return json::Value(autostart_enabled(call.context.launch_at_login.get()));
}

Result<json::Value> on_window(const Call& call, const bridge::WindowTarget& target,
                              Result<void> (host::Window::*request)()) {
  const std::string& label = target.label ? *target.label : call.caller.window_label;
  host::Window* window = call.app.window(label);
  if (!window) return fail("no window labelled `" + label + "`");
  // A refusal by the window becomes this call's error, which handle_bridge_call turns into a
  // reject.
  TRY((window->*request)());
  return json::Value(nullptr);
}

Result<json::Value> run(const Call& call, const bridge::Minimize& command) {
  return on_window(call, command, &host::Window::minimize);
}

Result<json::Value> run(const Call& call, const bridge::ToggleMaximize& command) {
  return on_window(call, command, &host::Window::toggle_maximize);
}

// It has the same effect as ToggleMaximize and differs only in its command name, which is what the
// policy checks.
Result<json::Value> run(const Call& call, const bridge::InternalToggleMaximize& command) {
  return on_window(call, command, &host::Window::toggle_maximize);
}

Result<json::Value> run(const Call& call, const bridge::Close& command) {
  return on_window(call, command, &host::Window::request_close);
}

Result<json::Value> run(const Call& call, const bridge::StartDragging& command) {
  return on_window(call, command, &host::Window::start_dragging);
}

}  // namespace

bool autostart_enabled(LaunchAtLogin* launch_at_login) {
  if (!launch_at_login) return false;
  // A state that cannot be read counts as off.
  return launch_at_login->is_enabled().value_or(false);
}

void handle_bridge_call(host::Application& app, const BridgeContext& context, const access::CallerIdentity& caller,
                        std::string_view command, const json::Value& args, host::BridgeReply reply) {
  // The policy is asked before decoding, so a refused call's arguments are never parsed.
  if (auto allowed = context.policy->check(caller, command); !allowed) return reply.reject(allowed.error().message);
  auto decoded = bridge::decode_command(command, args);
  if (!decoded) return reply.reject(std::move(decoded.error().message));
  const Call call{.app = app, .context = context, .caller = caller};
  // Overload resolution on the decoded alternative's type picks the handler, so every command in
  // the variant needs a run overload to compile.
  auto result = std::visit([&](const auto& typed) { return run(call, typed); }, *decoded);
  if (result) {
    reply.resolve(*result);
  } else {
    reply.reject(std::move(result.error().message));
  }
}

}  // namespace velmora
