#pragma once
// What the user can ask of the content view from outside the page, by key, tray menu,
// mouse wheel or link: reload it, zoom it, send it to a page of the application.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/shortcuts.hpp"
#include "core/url.hpp"
#include "host/application.hpp"
#include "shell/navigation_handlers.hpp"
#include "shell/user_settings.hpp"

namespace velmora {

// Reloads the content view. On the shell's own offline or stopped page a reload means
// "try the application again": the view goes to the address that page stands for (see
// crash_recovery::retry_target). Nothing without the view.
void reload_content(host::Application& app, const NavigationContext& context, host::ReloadMode mode);

// Sets the content view's zoom (the title bar keeps its own size).
void apply_zoom(host::Application& app, double factor);

// deep_link::target, with a line in the log when the link is refused.
std::optional<std::string> deep_link_target(std::string_view link, const url::Url& app_url);

// Brings the window forward and sends the content view to the page `link` names (see
// deep_link::target). A link that does not name a page of the application changes
// nothing, is logged, and gives false.
bool follow_deep_link(host::Application& app, const url::Url& app_url, std::string_view link,
                      const std::function<void()>& show_main_window);

// What the shell's keys do, for on_shortcut.
struct ShortcutHooks {
  const NavigationContext* navigation = nullptr;
  UserSettings* settings = nullptr;
  std::function<void()> quit{};  // as the tray's Quit
};

// Carries out `action` (see core/shortcuts.hpp); true when it was one of the shell's.
// Zoom changes are kept in the settings, whose listener applies them.
bool on_shortcut(host::Application& app, shortcuts::Action action, const ShortcutHooks& hooks);

}  // namespace velmora
