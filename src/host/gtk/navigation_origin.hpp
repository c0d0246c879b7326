#pragma once
// Where a view's navigations come from, as far as the engine lets the host tell: whether
// the shell asked for it, and which of the user's inputs it came from (the engine says
// only "a user gesture", so the view numbers the inputs itself). What a navigation was
// decided with is remembered for a while, so that the main frame's response, a failure
// before it, or a download it turns into is judged the same way.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

#include "host/web_view.hpp"

namespace velmora::gtk {

class NavigationOrigin {
 public:
  // Counts the user's clicks, key presses and touches in `view` (which must outlive this).
  explicit NavigationOrigin(WebKitWebView* view);
  ~NavigationOrigin();
  NavigationOrigin(const NavigationOrigin&) = delete;
  NavigationOrigin& operator=(const NavigationOrigin&) = delete;

  // Another input of the user's, not in the view itself (a notification activated).
  void count_input() { ++m_input; }
  // The shell is about to load `url` in the view.
  void expect_shell_load(std::string url);

  // The navigation `action` asks for, as the hook sees it, remembered under its URL.
  host::Navigation judge(WebKitNavigationAction* action);
  // What the navigation to `url` was decided with, for its main frame; a page's with no
  // gesture when it is no longer known.
  host::Navigation recall_main_frame(const std::string& url) const;
  // The gesture the navigation to `url` came with, when one did.
  std::optional<std::uint64_t> recall_gesture(const std::string& url) const;

 private:
  static gboolean on_input(GtkWidget*, GdkEvent*, gpointer data);
  const host::Navigation* find(const std::string& url) const;

  WebKitWebView* m_view;
  std::uint64_t m_input = 0;
  std::deque<std::string> m_shell_loads;  // asked for, not decided yet; oldest first
  std::deque<host::Navigation> m_decided;  // most recent first
};

}  // namespace velmora::gtk
