#include "host/gtk/pixbuf.hpp"

namespace velmora::gtk {

glib::GObjectPtr<GdkPixbuf> new_pixbuf(const RgbaImage& image) {
  g_autoptr(GBytes) bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  return glib::adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                         static_cast<int>(image.height), static_cast<int>(image.width) * 4));
}

}  // namespace velmora::gtk
