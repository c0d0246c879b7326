#include "host/gtk/navigation_origin.hpp"

#include <algorithm>

namespace velmora::gtk {

namespace {

// Enough for every navigation whose response or download may still be on its way.
constexpr std::size_t kRemembered = 32;
// The shell's loads that the engine has not decided yet: a load asked for while another
// waits (the first page, then the application) replaces it before its decision comes.
constexpr std::size_t kShellLoads = 4;

}  // namespace

NavigationOrigin::NavigationOrigin(WebKitWebView* view) : m_view(view) {
  // Before the engine's own handlers: the input is counted before the page sees it.
  for (const char* signal : {"button-press-event", "key-press-event", "touch-event"}) {
    g_signal_connect(view, signal, G_CALLBACK(on_input), this);
  }
}

NavigationOrigin::~NavigationOrigin() { g_signal_handlers_disconnect_by_data(m_view, this); }

gboolean NavigationOrigin::on_input(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<NavigationOrigin*>(data)->count_input();
  return FALSE;
}

void NavigationOrigin::expect_shell_load(std::string url) {
  m_shell_loads.push_back(std::move(url));
  if (m_shell_loads.size() > kShellLoads) m_shell_loads.pop_front();
}

host::Navigation NavigationOrigin::judge(WebKitNavigationAction* action) {
  host::Navigation navigation{.url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))};
  // The shell's own load is the next decision for its address (a page asking for the same
  // address first would take its place, and load what the shell was about to load anyway).
  if (const auto shell = std::ranges::find(m_shell_loads, navigation.url); shell != m_shell_loads.end()) {
    navigation.initiator = host::NavigationInitiator::shell;
    m_shell_loads.erase(shell);
  }
  if (webkit_navigation_action_is_user_gesture(action)) navigation.gesture = m_input;
  m_decided.push_front(navigation);
  if (m_decided.size() > kRemembered) m_decided.pop_back();
  return navigation;
}

const host::Navigation* NavigationOrigin::find(const std::string& url) const {
  const auto found = std::ranges::find(m_decided, url, &host::Navigation::url);
  return found == m_decided.end() ? nullptr : &*found;
}

host::Navigation NavigationOrigin::recall_main_frame(const std::string& url) const {
  host::Navigation navigation{.url = url};
  if (const host::Navigation* decided = find(url)) navigation = *decided;
  navigation.frame = host::NavigationFrame::main;
  return navigation;
}

std::optional<std::uint64_t> NavigationOrigin::recall_gesture(const std::string& url) const {
  const host::Navigation* decided = find(url);
  return decided ? decided->gesture : std::nullopt;
}

}  // namespace velmora::gtk
