#pragma once
// Child web views: placed inside a window by logical rectangles, each with a label that is
// unique among views (view labels and window labels are separate name spaces).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "core/error.hpp"
#include "host/geometry.hpp"

namespace velmora::host {

class WebView;

enum class NavigationDecision {
  allow,
  cancel,
  // Let it through for a sub-frame; if it turns out to be the main frame's navigation, the
  // hook is asked again with NavigationFrame::main when its response arrives.
  allow_in_sub_frame,
};
// The engine decides a navigation before it says which frame it is for (unknown); the
// main frame is known only when the response to its document arrives.
enum class NavigationFrame { unknown, main };
// shell: the view's own page, navigate(), the reload after a show; page: anything a
// document started (links, scripts, forms, history).
enum class NavigationInitiator { page, shell };

// A navigation to decide.
struct Navigation {
  std::string url;
  NavigationFrame frame = NavigationFrame::unknown;
  NavigationInitiator initiator = NavigationInitiator::page;
  // Set when the engine says the user's gesture started it: the number of the user's input
  // (a click or key press in the view, one of its notifications activated) it came from.
  // Whatever one input starts carries the same number; each later input a larger one.
  std::optional<std::uint64_t> gesture{};
};

// A download a page started, before anything is written.
struct Download {
  std::string url;
  // The document that started it, as its request names it (the Referer); empty when the
  // request names none.
  std::string referrer{};
  // As for a navigation: the input it came from, when a gesture started it.
  std::optional<std::uint64_t> gesture{};
};
enum class DownloadDecision { allow, refuse };
enum class PermissionDecision { allow, deny };
enum class PageLoadPhase { started, finished };

enum class PermissionKind {
  microphone,
  camera,
  notifications,
  geolocation,
  clipboard_read,
  display_capture,
  other,
};

// How a navigation of the main frame ended.
struct NavigationCompleted {
  enum class Failure {
    none,       // the document loaded (whatever its HTTP status)
    cancelled,  // a policy decision or a newer navigation stopped it
    other,      // network, TLS or any other failure without an answer
  };
  bool success = true;
  // The main resource's HTTP status; 0 when no server answered.
  std::uint16_t http_status = 0;
  Failure failure = Failure::none;
  // Where a failed navigation was going; empty for a load that succeeded.
  std::string url{};
};

// The items the engine proposes for one context menu, in order. Names are the engine's
// names of its default items ("copy", "copyLinkLocation", ...; see core/context_menu.hpp).
class ContextMenu {
 public:
  virtual ~ContextMenu() = default;
  virtual std::size_t size() const = 0;
  virtual Result<std::string> item_name(std::size_t index) const = 0;
  virtual Result<void> remove(std::size_t index) = 0;
};

// Hooks are called on the main thread. An empty hook leaves the engine's default.
// The navigation hook is asked about every frame's navigations, sub-frames included
// (iframes, about:srcdoc), with NavigationFrame::unknown; and again with
// NavigationFrame::main for the URL of each response to the main frame's document (after
// redirects), and of each main-frame load that fails without one. A cancel there drops the
// load: the view keeps its page, and the load is reported as cancelled.
using NavigationHook = std::function<NavigationDecision(WebView& view, const Navigation& navigation)>;
// A request to open a new window: window.open, target="_blank" links and forms, and link
// clicks with the middle button or with Ctrl or Shift held. The host never creates a
// window, whatever the hook does. The navigation's frame is unknown and its initiator a page.
using NewWindowHook = std::function<void(WebView& view, const Navigation& navigation)>;
// A refused download is cancelled before it writes anything and is not announced.
using DownloadHook = std::function<DownloadDecision(WebView& view, const Download& download)>;
using PermissionHook = std::function<PermissionDecision(WebView& view, PermissionKind kind)>;
using PageLoadHook = std::function<void(WebView& view, PageLoadPhase phase)>;
// The user activated (clicked) a desktop notification that the view's page showed. Called
// before the page's own click handler runs.
using NotificationActivatedHook = std::function<void(WebView& view)>;
using NavigationCompletedHook = std::function<void(WebView& view, const NavigationCompleted& report)>;
// The view's web process ended without being asked to (it crashed, or the system killed
// it for its memory): the view is blank until it navigates again.
using ProcessCrashedHook = std::function<void(WebView& view)>;
// The user turned the mouse wheel with Ctrl held over the view: `steps` whole notches,
// positive away from the user (zoom in), negative towards. The page does not see it.
using ZoomScrollHook = std::function<void(WebView& view, int steps)>;
// May remove items; the engine then shows what is left.
using ContextMenuHook = std::function<void(ContextMenu& menu)>;

// A colour in sRGB, 8 bits a channel.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One colour for each of the system's colour schemes.
struct SchemeColors {
  Rgb light{};
  Rgb dark{};
};

enum class Acceleration {
  automatic,
  never,  // software rendering only: for simple pages, saves the GPU process's memory
};

enum class ReloadMode {
  normal,
  bypass_cache,  // every resource fetched again from the server
};

enum class Footprint {
  standard,
  lean,  // a small local page: no page cache, WebGL, media or WebAudio
};

// How the view takes the keyboard focus: on a click (a page to work in), or only when the
// keyboard moves to it (a title bar: a click on its buttons leaves the focus in the page the
// user works in, and it goes back there once a key has pressed a button, or on Escape).
enum class KeyboardFocus { on_click, keyboard_only };

// What a view gives up once its window has been hidden for the window's memory-release
// delay (WindowOptions::release_memory_when_hidden); a view of a window without one keeps
// everything.
enum class WhileHidden {
  keep_running,  // the page goes on running (a chat that must keep receiving)
  // The view's web process ends, on purpose: not a crash, so no crash hook runs. When its
  // window is shown again the view loads the address it showed afresh. Until then url()
  // reports that address, scripts are dropped, and a navigation replaces the address to
  // load. A view that has not started loading yet has no process to end and is left as it is.
  end_process,
};

struct ViewOptions {
  std::string label{};
  // Local page (a path inside static/, such as "index.html") loaded when the view is built.
  std::string page{};
  // Run in this order at the start of every document of the main frame only (never in
  // sub-frames).
  std::vector<std::string> main_frame_scripts{};
  Acceleration acceleration = Acceleration::automatic;
  Footprint footprint = Footprint::standard;
  KeyboardFocus keyboard_focus = KeyboardFocus::on_click;
  WhileHidden while_hidden = WhileHidden::keep_running;
  // Without a navigation hook every navigation is allowed; without a permission hook every
  // permission request is denied.
  NavigationHook on_navigation{};
  NewWindowHook on_new_window{};
  // Without one, every download of the view goes ahead.
  DownloadHook on_download{};
  PermissionHook on_permission{};
  PageLoadHook on_page_load{};
  // Without one, a crashed view stays blank.
  ProcessCrashedHook on_process_crashed{};
  // The page's notifications (the Notification API) are shown as desktop notifications
  // whenever its permission allows them; this runs when the user activates one.
  NotificationActivatedHook on_notification_activated{};
  // Without one, Ctrl+wheel reaches the page like any other wheel turn.
  ZoomScrollHook on_zoom_scroll{};
  // What the view paints, in the system's scheme, until its first page has loaded (rather
  // than the engine's white), and again while a page ended with its process while hidden
  // (WhileHidden::end_process) loads on the show. A loaded page's own background always
  // takes precedence.
  std::optional<SchemeColors> loading_background{};
};

class WebView {
 public:
  virtual ~WebView() = default;

  virtual std::string_view label() const = 0;
  // Position inside the window and size, both in logical pixels.
  virtual Result<void> set_bounds(LogicalRect bounds) = 0;
  // Fire-and-forget: the script is queued to the page; its result and errors are dropped.
  virtual Result<void> evaluate_script(std::string script) = 0;
  virtual Result<void> navigate(std::string_view url) = 0;
  // The URL of the document the view currently shows (or is loading).
  virtual Result<std::string> url() const = 0;
  // True while a navigation of the main frame is in progress.
  virtual bool is_loading() const = 0;

  // Engine settings and events that the shell sets once after building the view.
  virtual Result<std::string> user_agent() const = 0;
  virtual Result<void> set_user_agent(std::string_view user_agent) = 0;
  // Off: the engine's own keyboard shortcuts (reload, find, print, developer tools) do
  // nothing; every key still reaches the page.
  virtual Result<void> set_engine_shortcuts(bool enabled) = 0;
  virtual Result<void> set_context_menu_hook(ContextMenuHook hook) = 0;
  virtual Result<void> set_navigation_completed_hook(NavigationCompletedHook hook) = 0;

  // Loads the document the view shows again.
  virtual Result<void> reload(ReloadMode mode) = 0;
  // The page's zoom factor (1.0: none); text and images alike.
  virtual Result<void> set_zoom(double factor) = 0;
  // Muted: the page's notifications are shown nowhere, and the page is told nothing of it
  // (to the page they were shown).
  virtual Result<void> set_notifications_muted(bool muted) = 0;
};

}  // namespace velmora::host
