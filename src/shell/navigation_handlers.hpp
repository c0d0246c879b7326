#pragma once
// The content and title bar views' navigation, new-window and permission handlers, the
// system browser hand-off, and the offline fallback: core/navigation decides, these carry
// the decisions out on the host.

#include <memory>
#include <string>
#include <string_view>

#include "core/navigation.hpp"
#include "host/application.hpp"

namespace velmora {

// What the handlers share for the life of the views.
struct NavigationContext {
  navigation::Rules rules;
  std::string offline_url;  // built once, see navigation::offline_url
  // The content view's hand-overs and downloads, counted against the user's input.
  std::shared_ptr<navigation::GestureLedger> gestures = std::make_shared<navigation::GestureLedger>();
};

// Builds the rules for the application URL, the shell's local page host and origin.
std::shared_ptr<const NavigationContext> make_navigation_context(const url::Url& app_url, std::string app_origin);

// Hands the URL to the system's default handler when it is an http, https or mailto URL;
// does nothing for every other URL (and for text that does not parse).
void open_external(host::Application& app, std::string_view url_text);

host::NavigationHook content_navigation_handler(host::Application& app,
                                                std::shared_ptr<const NavigationContext> context);
host::NavigationHook title_bar_navigation_handler(std::shared_ptr<const NavigationContext> context);
// Never a second window: other sites go to the default handler, the application's
// download paths are downloaded by the content view `main`, its other pages load in place.
// No page script takes over target="_blank" and Ctrl/Shift clicks: such a script could
// only ask the bridge to open the address, and the access policy grants that to no page,
// so those links would open nothing. Left alone, the engine reports them as new-window
// requests and they land here, under the same rules as window.open.
host::NewWindowHook new_window_handler(host::Application& app, std::shared_ptr<const NavigationContext> context);
// The application's own downloads go ahead; another site's frame needs the user's gesture,
// one download per gesture.
host::DownloadHook download_handler(std::shared_ptr<const NavigationContext> context);
// Microphone, camera and notifications for the application's origin (the view's current
// address); everything else denied.
host::PermissionHook permission_handler(std::shared_ptr<const NavigationContext> context);
// Sends the view to the offline page when a navigation failed without any HTTP answer.
host::NavigationCompletedHook offline_fallback_handler(std::shared_ptr<const NavigationContext> context);

// The network is back: a content view waiting on the offline page returns to the
// application at once rather than at the end of its countdown. A view that is loading
// anything is left alone, so no navigation in progress is ever cancelled.
void retry_offline_now(host::Application& app, const NavigationContext& context);

}  // namespace velmora
