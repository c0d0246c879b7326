/*
 * Acts on the content view, which is looked up by its label on each call. A reload of the shell's
 * local pages is recognised by their origin prefix and becomes a navigation to the retry target.
 * Shortcuts route zoom through the settings rather than the view, and every host failure is logged
 * instead of returned.
 */
#include "shell/content_actions.hpp"

#include "core/crash_recovery.hpp"
#include "core/deep_link.hpp"
#include "core/identity.hpp"
#include "core/log.hpp"
#include "host/local_pages.hpp"
#include "shell/log.hpp"

namespace velmora {

void reload_content(host::Application& app, const NavigationContext& context, host::ReloadMode mode) {
  host::WebView* content = app.view(identity::kContentViewLabel);
  if (!content) return;
  const auto current = content->url();
  // The slash after the origin stops an address whose host only starts with the same characters
  // from counting as a local page.
  if (current && current->starts_with(std::string(host::kLocalPageOrigin) + "/")) {
    log_if_failed("reloading the application",
                   content->navigate(crash_recovery::retry_target(*current, host::kLocalPageOrigin, context.rules)));
    return;
  }
  log_if_failed("reloading the content view", content->reload(mode));
}

void apply_zoom(host::Application& app, double factor) {
  if (host::WebView* content = app.view(identity::kContentViewLabel)) {
    log_if_failed("zooming the content view", content->set_zoom(factor));
  }
}

std::optional<std::string> deep_link_target(std::string_view link, const url::Url& app_url) {
  auto target = deep_link::target(link, app_url);
  // The link itself is left out: it is outside input, and may be long.
  if (!target) log::warning("a link of the velmora: scheme that leads outside the application was not followed");
  return target;
}

bool follow_deep_link(host::Application& app, const url::Url& app_url, std::string_view link,
                      const std::function<void()>& show_main_window) {
  const auto target = deep_link_target(link, app_url);
  if (!target) return false;
  // The window is shown before the view is looked up, so a missing view leaves the window shown
  // but still answers false.
  if (show_main_window) show_main_window();
  host::WebView* content = app.view(identity::kContentViewLabel);
  if (!content) return false;
  log_if_failed("following a link", content->navigate(*target));
  return true;
}

bool on_shortcut(host::Application& app, shortcuts::Action action, const ShortcutHooks& hooks) {
  using shortcuts::Action;
  const auto zoom = [&](double (*next)(double)) {
    // The new zoom is computed from the stored one inside update. Without settings, the key still
    // counts as handled.
    if (hooks.settings) hooks.settings->update([next](settings::Settings& s) { s.zoom = next(s.zoom); });
  };
  switch (action) {
    case Action::none: return false;
    case Action::reload:
    case Action::reload_bypassing_cache:
      if (hooks.navigation) {
        reload_content(app, *hooks.navigation,
                       action == Action::reload ? host::ReloadMode::normal : host::ReloadMode::bypass_cache);
      }
      return true;
    case Action::zoom_in: zoom(settings::zoom_in); return true;
    case Action::zoom_out: zoom(settings::zoom_out); return true;
    case Action::zoom_reset: zoom([](double) { return settings::kDefaultZoom; }); return true;
    case Action::quit:
      if (hooks.quit) hooks.quit();
      return true;
    case Action::close_window:
      if (host::Window* window = app.window(identity::kMainWindowLabel)) {
        // Only the main window is closed, whichever window the key came from.
        log_if_failed("closing the window", window->request_close());
      }
      return true;
  }
  // This is reached only for a value outside the enum's named actions.
  return false;
}

}  // namespace velmora
