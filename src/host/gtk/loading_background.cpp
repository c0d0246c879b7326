#include "host/gtk/loading_background.hpp"

#include "host/gtk/color_scheme.hpp"

namespace velmora::gtk {

void LoadingBackground::paint() {
  if (!m_colors) return;
  if (!m_engine_background) {
    GdkRGBA engine;
    webkit_web_view_get_background_color(m_view, &engine);
    m_engine_background = engine;
  }
  const GdkRGBA loading = to_gdk_rgba(scheme_color(GTK_WIDGET(m_view), *m_colors));
  webkit_web_view_set_background_color(m_view, &loading);
}

void LoadingBackground::page_finished(bool failed) {
  // The first page that loaded paints its own background from now on; a later page that
  // sets none gets the engine's, as in a browser. A failure keeps the loading colour up
  // until the page shown instead (the offline page) has loaded.
  if (!m_engine_background || failed) return;
  webkit_web_view_set_background_color(m_view, &*m_engine_background);
  m_engine_background.reset();
}

}  // namespace velmora::gtk
