#pragma once
// Where the two views may go, what a new-window request becomes, which permissions the
// application gets, and when a failed load falls back to the offline page. Pure
// decisions: the shell carries them out (open a URL, navigate, evaluate a script).

#include <optional>
#include <string>
#include <string_view>

#include "core/url.hpp"

namespace velmora::navigation {

// What the rules are measured against.
struct Rules {
  url::Url app_url;        // the application's address
  std::string app_origin;  // its origin, serialised (scheme, host, port when not the default)
  std::string local_host;  // the host the shell's own pages are served under, in any scheme
};

// Any about: URL, or any URL (of any scheme) whose host is the local page host.
bool is_local_page(const url::Url& u, const Rules& rules);

// u's scheme, with ws → http and wss → https, equals the application's scheme, and u has a
// host equal to the application's. Ports are not compared, so the application's other
// ports (and its WebSockets) count as the application.
bool is_app_origin_url(const url::Url& u, const Rules& rules);
// The same test against the application's scheme and serialised host ("chat.example.com",
// "[::1]"); never true for an empty `app_host`.
bool is_app_origin_url(const url::Url& u, std::string_view app_scheme, std::string_view app_host);

// The text to hand to the system's default handler: the whole URL, when its scheme is
// http, https or mailto. Every other scheme (tel:, file:, javascript:, custom ones) gets
// nothing.
std::optional<std::string> external_target(const url::Url& u);

// Which frame a navigation happens in. The engine asks before it can say which frame is
// navigating; it says "main" only once the main frame starts to load.
enum class Frame { unknown, main };

enum class Load {
  allow,
  // Only a sub-frame may load it: embeds of other sites are part of a chat application,
  // but the application page itself is never replaced by another site.
  sub_frame_only,
  refuse,
};

struct NavigationVerdict {
  Load load = Load::refuse;
  // Set when the navigation is refused for the main frame and the URL belongs in the
  // system's browser or mail client.
  std::optional<std::string> open_external{};
  friend bool operator==(const NavigationVerdict&, const NavigationVerdict&) = default;
};

// The content view. A URL that does not parse is refused. For Frame::unknown, a URL that
// only a sub-frame may load is let through as sub_frame_only with nothing opened; once the
// main frame starts loading it (Frame::main) it is refused and opened externally.
NavigationVerdict content_navigation(std::string_view url_text, Frame frame, const Rules& rules);

// The title bar view: local pages only, in every frame; nothing is ever opened.
Load title_bar_navigation(std::string_view url_text, const Rules& rules);

// The application's download paths: exactly "/download", or beginning with "/files/",
// "/backups/" or "/desktop/" (case-sensitive prefixes of the raw path).
bool is_download_path(std::string_view path);

// A request to open a new window (window.open, target="_blank", middle or Ctrl/Shift
// click). The shell never opens a second window; instead:
struct NewWindowVerdict {
  enum class Action {
    nothing,        // a URL that does not parse
    open_external,  // another site: `target` goes to the default handler (if it has one)
    download,       // an application download path: the content view downloads `target` itself
    navigate,       // another application page: load `target` in the content view
  };
  Action action = Action::nothing;
  std::string target{};
  friend bool operator==(const NewWindowVerdict&, const NewWindowVerdict&) = default;
};
NewWindowVerdict new_window(std::string_view url_text, const Rules& rules);

enum class Permission { microphone, camera, notifications, other };

// Granted, without asking, exactly when the permission is the microphone, the camera or
// notifications and the view's current address has the application's origin (scheme,
// host and port all compared). No address, or one that does not parse: denied.
bool grant_permission(Permission permission, const std::optional<std::string>& current_url, const Rules& rules);

// The local offline page's address: the local page origin, "/offline.html?url=", and the
// serialised application URL form-urlencoded.
std::string offline_url(std::string_view local_origin, const url::Url& app_url);

// How a navigation of the content view ended, as the fallback needs it.
struct Completion {
  bool success = true;
  int http_status = 0;     // 0: no server answered
  bool cancelled = false;  // stopped by a policy or replaced by a newer navigation
};

// True when the content view should go to the offline page: the navigation failed with no
// HTTP answer at all, was not cancelled, and the view is not on a local page already (a
// failed local page falling back would loop). The view's URL is compared as text with the
// local page origin as a prefix.
bool falls_back_offline(const Completion& completion, std::string_view current_url, std::string_view local_origin);

}  // namespace velmora::navigation
