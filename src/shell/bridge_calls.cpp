#include "shell/bridge_calls.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <variant>

#include "core/bridge_commands.hpp"
#include "core/identity.hpp"
#include "shell/title_bar.hpp"

namespace velmora {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

Result<json::Value> run_bridge_command(host::Application& app, const BridgeContext& context,
                                       const bridge::Command& command) {
  AppState& state = *context.state;
  return std::visit(
      Overloaded{
          [&](const bridge::ShowWindow&) -> Result<json::Value> {
            show_main_window(app, context);
            return json::Value(nullptr);
          },
          [&](const bridge::SetBadge& set) -> Result<json::Value> {
            update_badge(app, state, context.badge, {.count = set.count, .image = set.image});
            return json::Value(nullptr);
          },
          [&](const bridge::SetInCall& set) -> Result<json::Value> {
            // Stored first: ending a call is what lets a held-back prompt show.
            context.updates->set_in_call(set.in_call);
            if (context.restart_prompt) context.restart_prompt->prompt_restart(app);
            return json::Value(nullptr);
          },
          [&](const bridge::GetAutostart&) -> Result<json::Value> {
            return json::Value(autostart_enabled(context.launch_at_login.get()));
          },
          [&](const bridge::SetAutostart& set) -> Result<json::Value> {
            // The state read back is the answer, so a change that failed shows as no change.
            if (LaunchAtLogin* service = context.launch_at_login.get()) {
              (void)(set.enabled ? service->enable() : service->disable());
            }
            return json::Value(autostart_enabled(context.launch_at_login.get()));
          },
          [&](const bridge::SetTheme& set) -> Result<json::Value> {
            state.set_theme(set.theme);
            sync_title_bar(app, state);
            return json::Value(nullptr);
          },
      },
      command);
}

}  // namespace

bool is_window_command(std::string_view command) {
  return std::ranges::find(access::kWindowCommands, command) != std::end(access::kWindowCommands);
}

Result<json::Value> run_window_command(host::Application& app, const access::CallerIdentity& caller,
                                       std::string_view command, const json::Value& args) {
  std::string label = caller.window_label;
  if (const json::Value* named = json::find_member(args, "label")) {
    label = TRY(json::as_string(*named, "label"));
  }
  host::Window* window = app.window(label);
  if (!window) return fail("no window labelled `" + label + "`");
  Result<void> done;
  if (command == "minimize") {
    done = window->minimize();
  } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    done = window->toggle_maximize();
  } else if (command == "close") {
    done = window->request_close();
  } else if (command == "start_dragging") {
    done = window->start_dragging();
  } else {
    return fail("unknown window command `" + std::string(command) + "`");
  }
  TRY(done);
  return json::Value(nullptr);
}

bool autostart_enabled(LaunchAtLogin* launch_at_login) {
  if (!launch_at_login) return false;
  return launch_at_login->is_enabled().value_or(false);
}

void handle_bridge_call(host::Application& app, const BridgeContext& context, const access::CallerIdentity& caller,
                        std::string_view command, const json::Value& args, const host::BridgeReply& reply) {
  if (auto allowed = context.policy->check(caller, command); !allowed) return reply.reject(allowed.error().message);
  Result<json::Value> result;
  if (is_window_command(command)) {
    result = run_window_command(app, caller, command, args);
  } else if (bridge::is_bridge_command(command)) {
    auto decoded = bridge::decode_command(command, args);
    result = decoded ? run_bridge_command(app, context, *decoded) : std::unexpected(decoded.error());
  } else {
    result = fail("unknown command `" + std::string(command) + "`");
  }
  if (result) {
    reply.resolve(*result);
  } else {
    reply.reject(result.error().message);
  }
}

}  // namespace velmora
