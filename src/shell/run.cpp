#include "shell/run.hpp"

#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

#include "core/access_policy.hpp"
#include "core/autostart.hpp"
#include "core/build_settings.hpp"
#include "core/config.hpp"
#include "core/deep_link.hpp"
#include "core/identity.hpp"
#include "core/text.hpp"
#include "core/log.hpp"
#include "core/update_endpoint.hpp"
#include "core/url.hpp"
#include "core/url_host.hpp"
#include "host/local_pages.hpp"
#include "shell/app_state.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/command_line.hpp"
#include "shell/content_actions.hpp"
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
#include "shell/user_settings.hpp"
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
  // What the user chose, from the settings file; read before any window exists.
  std::shared_ptr<UserSettings> settings = std::make_shared<UserSettings>(system.settings_file);
  // The tray menu's actions, which Ctrl+Q and the settings' listener use too; filled in by
  // the tray's set-up step.
  TrayHooks tray{};
};

bool has_flag(std::span<const std::string> args, std::string_view flag) {
  return std::ranges::find(args, flag) != args.end();
}

void show_about(host::Application& app, const Shell& shell) {
  std::string text = text::tr("Version") + " " + std::string(identity::kVersion) + "\n" + text::tr("Application:") +
                     " " + url::serialize(shell.config->app_url) + "\n";
  text += shell.system.log_file.empty() ? text::tr("No log file.") : text::tr("Log file:") + " " + shell.system.log_file;
  app.dialogs().show({.title = text::tr("About Velmora"),
                      .text = std::move(text),
                      .kind = host::DialogKind::info,
                      .buttons = host::DialogButtons::ok},
                     [](bool) {});
}

void report_update_check(host::Application& app, const UpdateFlow::CheckReport& report) {
  using Outcome = UpdateFlow::CheckOutcome;
  // A found update speaks through the restart prompt.
  if (report.outcome == Outcome::update_ready) return;
  const bool current = report.outcome == Outcome::up_to_date;
  app.dialogs().show(
      {.title = current ? text::tr("Velmora is up to date") : text::tr("Velmora could not check for updates"),
       .text = current ? text::tr_with("You have version {version}.", "version", identity::kVersion)
                       : report.message,
       .kind = current ? host::DialogKind::info : host::DialogKind::warning,
       .buttons = host::DialogButtons::ok},
      [](bool) {});
}

TrayHooks tray_hooks(Shell& shell) {
  TrayHooks hooks{
      .show_main_window = [&shell](host::Application& app) { show_main_window(app, shell.bridge); },
      .install_pending = [&shell](host::Application& app) { return shell.update_flow->install_pending(app); },
      .prepare_for_exit = [&shell](host::Application&) { prepare_for_exit(*shell.state, *shell.window_state); },
      .reload = [&shell](host::Application& app) { reload_content(app, *shell.navigation, host::ReloadMode::normal); },
      .check_for_updates = {},
      .about = [&shell](host::Application& app) { show_about(app, shell); },
      .settings = shell.settings.get(),
      .launch_at_login = shell.launch_at_login.get(),
  };
  if (update::update_endpoint(shell.config->update_base)) {
    hooks.check_for_updates = [&shell](host::Application& app) {
      shell.update_flow->check_now(app, shell.config->update_base,
                                   [&app](const UpdateFlow::CheckReport& report) { report_update_check(app, report); });
    };
  }
  return hooks;
}

// The settings that belong to the content view: its zoom and whether its notifications
// show.
void apply_user_settings(host::Application& app, const settings::Settings& now) {
  apply_zoom(app, now.zoom);
  if (host::WebView* content = app.view(identity::kContentViewLabel)) {
    log_if_failed("muting notifications", content->set_notifications_muted(now.mute_notifications));
  }
}

bool tray_shown(host::Application& app) {
  const host::Tray* tray = app.tray(identity::kTrayIconId);
  return tray && tray->shown();
}

MainWindowSettings main_window_settings(host::Application& app, const Shell& shell) {
  const ShellConfig& config = *shell.config;
  const bool hidden = autostart::started_hidden(shell.args);
  // A first launch with a link of ours opens that page instead of the start address.
  std::optional<std::string> linked;
  if (const auto link = deep_link::find_link(shell.args)) {
    linked = deep_link_target(*link, config.app_url);
  }
  return {.app_url = linked.value_or(url::serialize(config.app_url)),
          .app_origin = config.app_origin,
          .content_protected = config.content_protected,
          .start_hidden = hidden,
          .start_minimized = hidden && !tray_shown(app),
          .hardware_acceleration = shell.settings->get().hardware_acceleration && !has_flag(shell.args, kDisableGpuFlag)};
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
  hooks.content_zoom_scroll = [settings = shell.settings](host::WebView&, int steps) {
    settings->update([steps](settings::Settings& s) {
      for (int i = 0; i < steps; ++i) s.zoom = settings::zoom_in(s.zoom);
      for (int i = 0; i > steps; --i) s.zoom = settings::zoom_out(s.zoom);
    });
  };
  hooks.key_press = [&app, &shell](const shortcuts::KeyStroke& key) {
    return on_shortcut(app, shortcuts::action_for(key),
                       {.navigation = shell.navigation.get(),
                        .settings = shell.settings.get(),
                        .quit = [&app, &shell] { quit(app, shell.tray); }});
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
    shell.tray = tray_hooks(shell);
    return create_tray(app, shell.tray);
  };
  steps.compose_main_window = [&shell](host::Application& app) -> Result<void> {
    TRY(compose_main_window(app, main_window_settings(app, shell), main_window_hooks(app, shell), *shell.state));
    apply_user_settings(app, shell.settings->get());
    // From now on every change reaches the view and the tray's marks at once.
    shell.settings->on_change([&app, &shell](const settings::Settings& now) {
      apply_user_settings(app, now);
      refresh_tray_menu(app, shell.tray);
    });
    shell.launch_at_login->on_change([&app, &shell] { refresh_tray_menu(app, shell.tray); });
    return {};
  };
  steps.apply_launch_at_login_default = [&shell](host::Application& app) {
    // Nothing to report: a default that could not be applied leaves no marker and is tried
    // again at the next start.
    (void)shell.launch_at_login->apply_first_run_default();
    // The tray's mark was set before the default was applied.
    refresh_tray_menu(app, shell.tray);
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
    log::error(config.error().message);
    return 1;
  }
  // Never in the log, whatever message might quote it.
  log::add_secret((*config)->client_secret);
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
            const auto show = [&app, &shell] { show_main_window(app, shell->bridge); };
            on_second_instance(app, launch.activation_token, show);
            // A launch with a link of ours (a click on one in another program) opens it.
            if (const auto link = deep_link::find_link(launch.args)) {
              follow_deep_link(app, shell->config->app_url, *link, {});
            }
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
  definition.spell_checking = shell->settings->get().spell_checking;
  definition.on_network_available = [shell](host::Application& app) { retry_offline_now(app, *shell->navigation); };
  definition.setup = [shell](host::Application& app) {
    if (auto r = setup(app, setup_steps(*shell)); !r) {
      log::error("Failed to setup app: " + r.error().message);
      app.exit(1);
    }
  };
  definition.on_window_event = [shell](host::Application& app, host::Window& window,
                                       host::WindowEvent& event) {
    on_window_event(app, *shell->state, window_event_hooks(app, *shell), window, event);
  };

  auto status = platform.run(std::move(definition));
  if (!status) {
    log::error("failed to run Velmora: " + status.error().message);
    return 1;
  }
  return *status;
}

}  // namespace velmora
