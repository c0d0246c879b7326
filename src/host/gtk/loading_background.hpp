#pragma once
// The colour a view shows while its page loads, in the system's scheme, instead of the
// engine's white: until the first page has loaded, and again whenever the view's page is
// gone (its web process ended while hidden).

#include <optional>

#include <webkit2/webkit2.h>

#include "host/web_view.hpp"

namespace velmora::gtk {

class LoadingBackground {
 public:
  // `view` must outlive this; without `colors` nothing is ever painted.
  LoadingBackground(WebKitWebView* view, std::optional<host::SchemeColors> colors)
      : m_view(view), m_colors(colors) {}

  // Paints the loading colour until the next page has loaded.
  void paint();
  // A page finished loading (`failed`: the load failed and another page, the offline one,
  // will be shown instead).
  void page_finished(bool failed);

 private:
  WebKitWebView* m_view;
  std::optional<host::SchemeColors> m_colors;
  // The engine's own background, put back once a page has loaded; unset while the view
  // paints the loading colour no longer (or never did).
  std::optional<GdkRGBA> m_engine_background;
};

}  // namespace velmora::gtk
