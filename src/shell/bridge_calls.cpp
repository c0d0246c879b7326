#include "shell/bridge_calls.hpp"

#include <algorithm>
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

Result<json::Value> run_bridge_command(host::Application& app, AppState& state, const bridge::Command& command) {
  return std::visit(
      Overloaded{
          [&](const bridge::ShowWindow&) -> Result<json::Value> {
            show_main_window(app);
            return json::Value(nullptr);
          },
          [&](const bridge::SetTheme& set) -> Result<json::Value> {
            state.set_theme(set.theme);
            sync_title_bar(app, state);
            return json::Value(nullptr);
          },
          // The badge, call state and launch at login come with their services.
          [](const bridge::SetBadge&) -> Result<json::Value> { return fail("`set_badge` is not available"); },
          [](const bridge::SetInCall&) -> Result<json::Value> { return fail("`set_in_call` is not available"); },
          [](const bridge::GetAutostart&) -> Result<json::Value> { return fail("`get_autostart` is not available"); },
          [](const bridge::SetAutostart&) -> Result<json::Value> { return fail("`set_autostart` is not available"); },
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
    auto text = json::as_string(*named, "label");
    if (!text) return std::unexpected(text.error());
    label = *text;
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
  if (!done) return std::unexpected(done.error());
  return json::Value(nullptr);
}

void show_main_window(host::Application& app) {
  host::Window* window = app.window(identity::kMainWindowLabel);
  if (!window) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void handle_bridge_call(host::Application& app, const access::AccessPolicy& policy, AppState& state,
                        const access::CallerIdentity& caller, std::string_view command, const json::Value& args,
                        const host::BridgeReply& reply) {
  if (auto allowed = policy.check(caller, command); !allowed) return reply.reject(allowed.error().message);
  Result<json::Value> result;
  if (is_window_command(command)) {
    result = run_window_command(app, caller, command, args);
  } else if (bridge::is_bridge_command(command)) {
    auto decoded = bridge::decode_command(command, args);
    result = decoded ? run_bridge_command(app, state, *decoded) : std::unexpected(decoded.error());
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
