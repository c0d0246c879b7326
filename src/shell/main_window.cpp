#include "shell/main_window.hpp"

#include <algorithm>
#include <iostream>

#include <nlohmann/json.hpp>

#include "core/context_menu.hpp"
#include "core/identity.hpp"
#include "shell/title_bar.hpp"

namespace velmora {

namespace {

constexpr std::string_view kOriginPlaceholder = "__APP_ORIGIN__";

host::WindowOptions main_window_options(bool content_protected) {
  return {.label = std::string(identity::kMainWindowLabel),
          .title = std::string(identity::kWindowTitle),
          .inner_size = {1280, 832},
          .min_inner_size = {360, 512},
          .decorations = false,
          .visible = false,
          .content_protected = content_protected};
}

Result<void> run_content_setup(host::WebView& view, const MainWindowSettings& settings,
                               const MainWindowHooks& hooks) {
  auto engine_agent = view.user_agent();
  if (!engine_agent) return std::unexpected(engine_agent.error());
  if (auto r = view.set_user_agent(content_user_agent(*engine_agent)); !r) return r;
  if (auto r = view.set_engine_shortcuts(false); !r) return r;
  if (auto r = view.set_context_menu_hook(filter_context_menu); !r) return r;
  if (hooks.content_navigation_completed) {
    if (auto r = view.set_navigation_completed_hook(hooks.content_navigation_completed); !r) return r;
  }
  return view.navigate(settings.app_url);
}

}  // namespace

bool starts_hidden(std::span<const std::string> args) {
  return std::ranges::find(args, std::string_view("--hidden")) != args.end();
}

std::string prepare_bridge_script(std::string_view script, std::string_view app_origin) {
  std::string literal;
  try {
    literal = nlohmann::json(std::string(app_origin)).dump();
  } catch (const nlohmann::json::exception&) {
    literal.clear();
  }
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
  auto bridge = app.local_page("bridge.js");
  if (!bridge) return std::unexpected(bridge.error());
  const std::string bridge_script = prepare_bridge_script(*bridge, settings.app_origin);

  auto window = app.create_window(main_window_options(settings.content_protected));
  if (!window) return std::unexpected(window.error());

  const host::ViewOptions content_options{
      .label = std::string(identity::kContentViewLabel),
      .page = "index.html",
      .main_frame_script = bridge_script,
      .acceleration = host::Acceleration::automatic,
      .on_navigation = hooks.content_navigation,
      .on_new_window = hooks.content_new_window,
      .on_permission = hooks.content_permission,
      .on_page_load = hooks.content_page_load,
  };
  const host::ViewOptions title_bar_options{
      .label = std::string(identity::kTitleBarViewLabel),
      .page = "titlebar.html",
      .main_frame_script = {},
      // A static page of a few elements: software rendering is enough and saves memory.
      .acceleration = host::Acceleration::never,
      .on_navigation = hooks.title_bar_navigation,
      .on_new_window = {},
      .on_permission = {},
      .on_page_load = hooks.title_bar_page_load,
  };

  auto inner = (*window)->inner_size();
  if (!inner) return std::unexpected(inner.error());
  auto scale = (*window)->scale_factor();
  if (!scale) return std::unexpected(scale.error());
  const ViewRects rects = view_rects(*inner, *scale);

  if (auto bar = (*window)->add_view(title_bar_options, rects.title_bar); !bar) {
    return std::unexpected(bar.error());
  }
  auto content = (*window)->add_view(content_options, rects.content);
  if (!content) return std::unexpected(content.error());

  configure_content_view(**content, settings, hooks);
  layout_views(app, **window, state);

  if (settings.start_minimized) {
    if (auto r = (*window)->minimize(); !r) return r;
    return (*window)->show();
  }
  if (!settings.start_hidden) return (*window)->show();
  return {};
}

void configure_content_view(host::WebView& view, const MainWindowSettings& settings,
                            const MainWindowHooks& hooks) {
  if (auto r = run_content_setup(view, settings, hooks); !r) {
    std::cerr << "[webview2] setup failed: " << r.error().message << '\n';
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
