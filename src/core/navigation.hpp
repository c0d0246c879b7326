#pragma once
// Where the two views may go, what a new-window request becomes, which permissions the
// application gets, and when a failed load falls back to the offline page. Pure
// decisions: the shell carries them out (open a URL, navigate, evaluate a script).

#include <cstdint>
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

// Who started a navigation: the shell itself (its first page, the offline and crash pages,
// a reload), or a document of a page (links, scripts, forms, history).
enum class Initiator { page, shell };

// The user's gesture a navigation or download came from, as far as handing something to
// the desktop goes.
enum class Gesture {
  none,   // no gesture: only the application's own documents hand anything over
  fresh,  // a click or key press that has not handed anything over yet
  spent,  // one that has: a single click starts one program, never several
};

// Judges gestures against the user's input: the host numbers each input (a click, a key
// press, a notification activated) and reports the number a navigation came from; an
// input that handed something over is spent, and so is every earlier one.
class GestureLedger {
 public:
  Gesture judge(std::optional<std::uint64_t> input) const;
  void spend(std::uint64_t input);

 private:
  std::optional<std::uint64_t> m_spent;
};

enum class Load {
  allow,
  // Only a sub-frame may load it: embeds of other sites are part of a chat application,
  // but the application page itself is never replaced by another site. A mail address
  // goes this way too when no gesture came with it: a frame shows nothing for it, and the
  // main frame's attempt fails and is judged again as the main frame's.
  sub_frame_only,
  refuse,
};

struct NavigationVerdict {
  Load load = Load::refuse;
  // Set when the navigation is refused and the URL belongs in the system's browser or mail
  // client.
  std::optional<std::string> open_external{};
  friend bool operator==(const NavigationVerdict&, const NavigationVerdict&) = default;
};

struct NavigationRequest {
  std::string_view url;
  Frame frame = Frame::unknown;
  Initiator initiator = Initiator::page;
  Gesture gesture = Gesture::none;
};

// The content view. A URL that does not parse is refused. The shell's own pages load only
// when the shell sends the view there (about: documents load anywhere). Another site, or a
// mail address, is handed to the system only:
// - for the main frame, whose navigations the application's own documents start (the
//   engine lets a frame of another site navigate the top only after the user interacted
//   with it), unless the gesture it came with is spent;
// - for a frame that is not known to be the main frame, with a fresh gesture, and only
//   where no frame could show it (a mail address); a web address is let through as
//   sub_frame_only and judged again once the main frame loads it.
// Without a gesture a frame's mail address opens nothing.
NavigationVerdict content_navigation(const NavigationRequest& request, const Rules& rules);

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
// Another site opens only with a fresh gesture (the engine opens no pop-up without one, and
// one click opens one program).
NewWindowVerdict new_window(std::string_view url_text, Gesture gesture, const Rules& rules);

// A download goes ahead when one of the application's documents started it (its request
// names a page of the application as its referrer), or with a fresh gesture. A frame of
// another site saves nothing without the user.
bool download_allowed(std::string_view referrer, Gesture gesture, const Rules& rules);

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
  std::string failed_url{};  // where the failed navigation was going; empty when unknown
};

// True when the content view should go to the offline page: the navigation failed with no
// HTTP answer at all, was not cancelled, and was not a navigation to a local page (a local
// page falling back would loop). So the offline page's own retry, failing, brings a fresh
// offline page with a fresh countdown. Without the failed address, the view's current URL
// is judged instead. Both are compared as text with the local page origin as a prefix.
bool falls_back_offline(const Completion& completion, std::string_view current_url, std::string_view local_origin);

}  // namespace velmora::navigation
