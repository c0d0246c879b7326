#include "shell/run.hpp"

#include <iostream>
#include <memory>
#include <vector>

#include "core/access_policy.hpp"
#include "core/autostart.hpp"
#include "core/build_settings.hpp"
#include "core/config.hpp"
#include "core/identity.hpp"
#include "core/url.hpp"
#include "core/url_host.hpp"
#include "host/local_pages.hpp"
#include "shell/app_state.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/command_line.hpp"
#include "shell/exit.hpp"
#include "shell/launch_at_login_service.hpp"
#include "shell/main_window.hpp"
#include "shell/navigation_handlers.hpp"
#include "shell/services.hpp"
#include "shell/single_instance_service.hpp"
#include "shell/title_bar.hpp"
#include "shell/tray.hpp"
#include "shell/update_flow.hpp"
#include "shell/update_service.hpp"
#include "shell/updates.hpp"
#include "shell/view_recovery.hpp"
#include "shell/window_events.hpp"
#include "shell/window_state_service.hpp"
#include "shell/log.hpp"

namespace velmora {

namespace {

// The per-user installer starts the previous version again with this variable set (to the
// version that failed) when an update could not be installed.
constexpr std::string_view kUpdateFailedVariable = "VELMORA_UPDATE_FAILED";


// What the set-up step and the handlers share for the life of the process.
struct Shell {
  std::shared_ptr<const ShellConfig> config;
  std::shared_ptr<AppState> state;
  std::vector<std::string> args;
  host::System system;
  access::AccessPolicy policy{std::string(host::kLocalPageOrigin), access::builtin_permissions()};
  std::shared_ptr<Updates> updates = std::make_shared<Updates>();
  // What page calls reach: filled in run() before any window exists; the services behind
  // the badge, the restart prompt and launch at login go into it as they are built.
  BridgeContext bridge{};
  std::shared_ptr<WindowStateService> window_state =
      std::make_shared<WindowStateService>(system.window_state_file);
  // The bridge's get_autostart/set_autostart answer through this one.
  std::shared_ptr<LaunchAtLoginService> launch_at_login =
      std::make_shared<LaunchAtLoginService>(system.launch_at_login);
  // The updater: the set-up step starts it, set_in_call reaches its prompt, Quit installs
  // what it has waiting.
  std::shared_ptr<UpdateFlow> update_flow{};
  // The views' navigation, new-window and permission rules and the offline page's address.
  std::shared_ptr<const NavigationContext> navigation =
      make_navigation_context(config->app_url, config->app_origin);
};

bool tray_shown(host::Application& app) {
  const host::Tray* tray = app.tray(identity::kTrayIconId);
  return tray && tray->shown();
}

MainWindowSettings main_window_settings(host::Application& app, const Shell& shell) {
  const ShellConfig& config = *shell.config;
  const bool hidden = autostart::started_hidden(shell.args);
  return {.app_url = url::serialize(config.app_url),
          .app_origin = config.app_origin,
          .content_protected = config.content_protected,
          .start_hidden = hidden,
          .start_minimized = hidden && !tray_shown(app)};
}

MainWindowHooks main_window_hooks(host::Application& app, const Shell& shell) {
  MainWindowHooks hooks;
  // Every load starts with no badge; the page reports its count again once it runs.
  hooks.content_page_load = [&app, &shell](host::WebView&, host::PageLoadPhase phase) {
    if (phase == host::PageLoadPhase::started) {
      update_badge(app, *shell.state, shell.bridge.badge, {});
    } else {
      apply_overlay_icon(app, *shell.state, shell.bridge.badge.overlay.get());
    }
  };
  hooks.content_navigation = content_navigation_handler(app, shell.navigation);
  hooks.content_new_window = new_window_handler(app, shell.navigation);
  hooks.content_download = download_handler(shell.navigation);
  hooks.content_permission = permission_handler(shell.navigation);
  hooks.content_navigation_completed = offline_fallback_handler(shell.navigation);
  hooks.content_notification_activated = [&app, &shell](host::WebView&) { show_main_window(app, shell.bridge); };
  hooks.title_bar_navigation = title_bar_navigation_handler(shell.navigation);
  hooks.content_process_crashed = content_crash_handler(shell.navigation);
  hooks.title_bar_process_crashed = title_bar_crash_handler(app);
  hooks.title_bar_page_load = [&app, state = shell.state](host::WebView&, host::PageLoadPhase phase) {
    if (phase == host::PageLoadPhase::finished) sync_title_bar(app, *state);
  };
  return hooks;
}

WindowEventHooks window_event_hooks(host::Application& app, const Shell& shell) {
  return {.save_window_state = [window_state = shell.window_state] { window_state->save_all_or_log(); },
          .apply_overlay_icon = [&app, &shell] {
            apply_overlay_icon(app, *shell.state, shell.bridge.badge.overlay.get());
          },
          .tray_shown = [&app] { return tray_shown(app); }};
}

SetupSteps setup_steps(Shell& shell) {
  SetupSteps steps;
  steps.add_capabilities = [&shell](host::Application&) -> Result<void> {
    TRY(shell.policy.add_capability(access::app_origin_capability(shell.config->app_origin)));
    return shell.policy.add_capability(access::titlebar_capability());
  };
  steps.create_tray = [&shell](host::Application& app) {
    return create_tray(app, {.show_main_window = [&shell](host::Application& app) { show_main_window(app, shell.bridge); },
                             .install_pending = [&shell](host::Application& app) {
                               return shell.update_flow->install_pending(app);
                             },
                             .prepare_for_exit = [&shell](host::Application&) {
                               prepare_for_exit(*shell.state, *shell.window_state);
                             }});
  };
  steps.compose_main_window = [&shell](host::Application& app) {
    return compose_main_window(app, main_window_settings(app, shell), main_window_hooks(app, shell),
                               *shell.state);
  };
  steps.apply_launch_at_login_default = [&shell](host::Application&) {
    // Nothing to report: a default that could not be applied leaves no marker and is tried
    // again at the next start.
    (void)shell.launch_at_login->apply_first_run_default();
  };
  steps.spawn_updater = [&shell](host::Application& app) {
    shell.update_flow->spawn_updater(app, shell.config->update_base);
  };
  return steps;
}

}  // namespace

std::vector<std::shared_ptr<host::Service>> platform_services(const PlatformServices& built) {
  std::vector<std::shared_ptr<host::Service>> services;
  for (const auto& service : {built.single_instance, built.window_state, built.launch_at_login, built.updates}) {
    if (service) services.push_back(service);
  }
  return services;
}

Result<void> setup(host::Application& app, const SetupSteps& steps) {
  for (const auto* step : {&steps.add_capabilities, &steps.create_tray, &steps.compose_main_window}) {
    if (!*step) continue;
    TRY((*step)(app));
  }
  if (steps.apply_launch_at_login_default) steps.apply_launch_at_login_default(app);
  if (steps.spawn_updater) steps.spawn_updater(app);
  return {};
}

int run(host::Platform& platform, std::span<const std::string> args) {
  if (auto text = informational_output(args)) {
    std::cout << *text;
    return 0;
  }
  auto config = load_shell_config();
  if (!config) {
    std::cerr << config.error().message << '\n';
    return 1;
  }
  auto shell = std::make_shared<Shell>(Shell{
      .config = std::move(*config),
      .state = std::make_shared<AppState>(),
      .args = {args.begin(), args.end()},
      .system = platform.system(),
  });
  const url::Url& app_url = shell->config->app_url;
  shell->update_flow = std::make_shared<UpdateFlow>(
      shell->updates, program_update_hooks({.public_key = std::string(build::kUpdatePublicKey),
                                            .installer_kind = std::string(build::kInstallerKind),
                                            .program_args = shell->args,
                                            .shell = shell->system.shell_execute,
                                            .files = shell->system.installer_files},
                                           shell->state, shell->window_state));
  // Read and removed before any thread starts, so that nothing this run starts inherits it.
  if (platform.take_environment_variable(kUpdateFailedVariable)) shell->update_flow->ask_before_installing();

  host::AppDefinition definition;
  definition.services = platform_services({
      .single_instance = std::make_shared<SingleInstanceService>(
          shell->system.single_instance, shell->args,
          [shell](host::Application& app, host::SecondLaunch launch) {
            on_second_instance(app, launch.activation_token,
                               [&app, &shell] { show_main_window(app, shell->bridge); });
          }),
      .window_state = shell->window_state,
      .launch_at_login = shell->launch_at_login,
      .updates = std::make_shared<UpdatesService>(shell->update_flow),
  });
  // AppState and Updates live in `shell` from here on, before any window exists.
  shell->bridge.policy = &shell->policy;
  shell->bridge.state = shell->state;
  shell->bridge.updates = shell->updates;
  shell->bridge.launch_at_login = shell->launch_at_login;
  shell->bridge.restart_prompt = shell->update_flow;
  shell->bridge.badge = {.overlay = std::make_shared<WindowOverlayIcon>(), .tray = std::make_shared<TrayIconBadge>()};
  definition.on_bridge_call = [shell](host::Application& app, const access::CallerIdentity& caller,
                                      std::string command, json::Value args, host::BridgeReply reply) {
    handle_bridge_call(app, shell->bridge, caller, command, args, std::move(reply));
  };
  definition.client_header = {.app_scheme = app_url.scheme,
                              .app_host = app_url.host ? url::serialize_host(*app_url.host) : std::string(),
                              .secret = shell->config->client_secret};
  // Granted without asking, as the permission rules grant them to the application.
  definition.notification_origins = {shell->config->app_origin};
  definition.on_network_available = [shell](host::Application& app) { retry_offline_now(app, *shell->navigation); };
  definition.setup = [shell](host::Application& app) {
    if (auto r = setup(app, setup_steps(*shell)); !r) {
      std::cerr << "Failed to setup app: " << r.error().message << '\n';
      app.exit(1);
    }
  };
  definition.on_window_event = [shell](host::Application& app, host::Window& window,
                                       host::WindowEvent& event) {
    on_window_event(app, *shell->state, window_event_hooks(app, *shell), window, event);
  };

  auto status = platform.run(std::move(definition));
  if (!status) {
    std::cerr << "failed to run Velmora: " << status.error().message << '\n';
    return 1;
  }
  return *status;
}

}  // namespace velmora
