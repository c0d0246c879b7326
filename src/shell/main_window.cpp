#include "shell/main_window.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "core/context_menu.hpp"
#include "core/json.hpp"
#include "core/identity.hpp"
#include "core/window_state.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/title_bar.hpp"
#include "shell/view_layout.hpp"
#include "shell/log.hpp"

namespace velmora {

namespace {

constexpr std::string_view kOriginPlaceholder = "__APP_ORIGIN__";

// The start page's background (static/index.html) in each scheme. The content view paints
// it until the application's first page is in, so the window never flashes white while
// the engine starts and the application loads.
constexpr host::SchemeColors kStartPageBackground{.light = {0xf0, 0xf1, 0xf3}, .dark = {0x09, 0x09, 0x0b}};
// The title bar page's background (static/titlebar.html): the window paints it where the
// bar will be until the bar is built, and the bar while its page loads (again, after its
// process ended in the tray), so that the bar never flashes white.
constexpr host::SchemeColors kTitleBarBackground{.light = {0xf0, 0xf1, 0xf3}, .dark = {0x09, 0x09, 0x0b}};

host::WindowOptions main_window_options(bool content_protected,
                                       std::function<bool(const shortcuts::KeyStroke&)> key_press) {
  return {.label = std::string(identity::kMainWindowLabel),
          .title = std::string(identity::kWindowTitle),
          .inner_size = {1280, 832},
          .min_inner_size = {360, 512},
          .decorations = false,
          .visible = false,
          .content_protected = content_protected,
          // Closed to the tray for longer than a glance away.
          .release_memory_when_hidden = std::chrono::seconds(30),
          // Under the title bar until it is built.
          .background = kTitleBarBackground,
          .on_key_press = std::move(key_press)};
}

Result<void> run_content_setup(host::WebView& view, const MainWindowSettings& settings,
                               const MainWindowHooks& hooks) {
  TRY(view.set_user_agent(content_user_agent(TRY(view.user_agent()))));
  TRY(view.set_engine_shortcuts(false));
  TRY(view.set_context_menu_hook(filter_context_menu));
  if (hooks.content_navigation_completed) {
    TRY(view.set_navigation_completed_hook(hooks.content_navigation_completed));
  }
  return view.navigate(settings.app_url);
}

// Builds the title bar, once, across the top of window `main` as it is now; later sizes
// come from the window's own layout.
void add_title_bar(host::Application& app, const host::ViewOptions& options) {
  if (app.view(identity::kTitleBarViewLabel)) return;
  host::Window* const window = app.window(identity::kMainWindowLabel);
  if (!window) return;
  const auto inner = window->inner_size();
  const auto scale = window->scale_factor();
  if (!inner || !scale || *scale <= 0) return;
  log_if_failed("[webview2] title bar", window->add_view(options, view_rects(*inner, *scale).title_bar));
}

// The title bar still to be built, and the timer that builds it at the latest. Held by the
// content view's page-load hook, so the timer goes with the view; the timer's task holds
// only the options, so nothing keeps itself alive.
struct PendingTitleBar {
  std::shared_ptr<const host::ViewOptions> options;
  std::unique_ptr<host::Watch> limit;
};

// The content view's page-load hook, which also builds the title bar once the application's
// first page has loaded (or failed to).
host::PageLoadHook adding_title_bar_after_first_load(host::Application& app, std::shared_ptr<PendingTitleBar> pending,
                                                     host::PageLoadHook hook) {
  return [&app, pending = std::move(pending), hook = std::move(hook)](host::WebView& view,
                                                                       host::PageLoadPhase phase) {
    if (phase == host::PageLoadPhase::finished) {
      add_title_bar(app, *pending->options);
      pending->limit.reset();
    }
    if (hook) hook(view, phase);
  };
}

}  // namespace

std::string prepare_bridge_script(std::string_view script, std::string_view app_origin) {
  // An origin that is not UTF-8 leaves a script that does not compile: no bridge at all.
  const std::string literal = json::string_literal(app_origin).value_or("");
  std::string out;
  out.reserve(script.size() + literal.size());
  for (std::size_t pos = 0;;) {
    const std::size_t hit = script.find(kOriginPlaceholder, pos);
    out.append(script.substr(pos, hit - pos));
    if (hit == std::string_view::npos) break;
    out.append(literal);
    pos = hit + kOriginPlaceholder.size();
  }
  return out;
}

std::string content_user_agent(std::string_view engine_user_agent) {
  std::string agent(engine_user_agent);
  agent += ' ';
  agent += identity::kUserAgentToken;
  return agent;
}

Result<void> compose_main_window(host::Application& app, const MainWindowSettings& settings,
                                 const MainWindowHooks& hooks, const AppState& state) {
  const std::string bridge_script = prepare_bridge_script(TRY(app.local_page("bridge.js")), settings.app_origin);
  // Marked elements of the title bar's page move the window and toggle its maximised state.
  // The title bar alone: the policy refuses the window commands to every other page.
  const std::string drag_region_script = TRY(app.local_page("drag_region.js"));
  host::WindowOptions options = main_window_options(settings.content_protected, hooks.key_press);
  if (const auto area = app.work_area()) {
    // Only the first start opens at this size: a saved state replaces it once the window exists.
    const auto logical = [](host::LogicalSize size) {
      return window_state::Size{static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
    };
    const window_state::Size fitted =
        window_state::first_start_size(logical(options.inner_size), logical(*area), logical(options.min_inner_size));
    options.inner_size = {static_cast<double>(fitted.width), static_cast<double>(fitted.height)};
  }
  host::Window* const window = TRY(app.create_window(options));

  // The title bar is built once the application's first page has loaded, or after
  // kTitleBarStartLimit: its web process and page would otherwise start together with the
  // application's and slow down the load the user waits for. The window paints the bar's
  // background until then.
  const auto title_bar = std::make_shared<PendingTitleBar>();
  title_bar->options = std::make_shared<const host::ViewOptions>(host::ViewOptions{
      .label = std::string(identity::kTitleBarViewLabel),
      .page = "titlebar.html",
      .main_frame_scripts = {drag_region_script},
      // A static page of a few elements: software rendering is enough and saves memory.
      .acceleration = host::Acceleration::never,
      .footprint = host::Footprint::lean,
      .keyboard_focus = host::KeyboardFocus::keyboard_only,
      // Nobody sees it in the tray, and its page holds nothing that a fresh load on the next
      // show does not restore (the load syncs theme and maximised state): its whole web
      // process goes.
      .while_hidden = host::WhileHidden::end_process,
      .on_navigation = hooks.title_bar_navigation,
      .on_new_window = {},
      .on_download = {},
      .on_permission = {},
      .on_page_load = hooks.title_bar_page_load,
      .on_process_crashed = hooks.title_bar_process_crashed,
      .on_notification_activated = {},
      .loading_background = kTitleBarBackground,
  });
  const host::ViewOptions content_options{
      .label = std::string(identity::kContentViewLabel),
      .page = "index.html",
      .main_frame_scripts = {bridge_script},
      .acceleration = settings.hardware_acceleration ? host::Acceleration::automatic : host::Acceleration::never,
      .footprint = host::Footprint::standard,
      // The application keeps receiving while the window is in the tray.
      .while_hidden = host::WhileHidden::keep_running,
      .on_navigation = hooks.content_navigation,
      .on_new_window = hooks.content_new_window,
      .on_download = hooks.content_download,
      .on_permission = hooks.content_permission,
      .on_page_load = adding_title_bar_after_first_load(app, title_bar, hooks.content_page_load),
      .on_process_crashed = hooks.content_process_crashed,
      .on_notification_activated = hooks.content_notification_activated,
      .on_zoom_scroll = hooks.content_zoom_scroll,
      .loading_background = kStartPageBackground,
  };

  const ViewRects rects = view_rects(TRY(window->inner_size()), TRY(window->scale_factor()));
  host::WebView* const content = TRY(window->add_view(content_options, rects.content));
  configure_content_view(*content, settings, hooks);
  layout_views(app, *window, state);
  title_bar->limit =
      app.run_after(kTitleBarStartLimit, [&app, options = title_bar->options] { add_title_bar(app, *options); });

  if (settings.start_minimized) return show_minimized(*window);
  if (!settings.start_hidden) return window->show();
  return {};
}

void configure_content_view(host::WebView& view, const MainWindowSettings& settings,
                            const MainWindowHooks& hooks) {
  log_if_failed("[webview2] setup failed", run_content_setup(view, settings, hooks));
}

Result<void> show_minimized(host::Window& window) {
  TRY(window.minimize());
  return window.show();
}

void show_main_window(host::Application& app, const BridgeContext& context) {
  host::Window* window = app.window(identity::kMainWindowLabel);
  if (!window) return;
  log_if_failed("cannot unminimise the window", window->unminimize());
  log_if_failed("cannot show the window", window->show());
  log_if_failed("cannot focus the window", window->set_focus());
  if (!context.badge.overlay) return;
  // A window shown from hidden may not have its taskbar entry yet, and an overlay set before
  // the entry exists is lost; so it is set again once the window has settled.
  const auto apply = [&app, state = context.state, overlay = context.badge.overlay] {
    apply_overlay_icon(app, *state, overlay.get());
  };
  apply();
  for (const std::chrono::milliseconds delay : {std::chrono::milliseconds(300), std::chrono::milliseconds(1500)}) {
    app.post_after(delay, apply);
  }
}

void filter_context_menu(host::ContextMenu& menu) {
  for (std::size_t i = menu.size(); i-- > 0;) {
    auto name = menu.item_name(i);
    if (!name) return;
    if (context_menu::keep_item(*name)) continue;
    if (!menu.remove(i)) return;
  }
}

}  // namespace velmora
