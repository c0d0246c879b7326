#pragma once
// Our RGBA images as GdkPixbufs.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "core/rgba_image.hpp"
#include "glib/gobject_ptr.hpp"

namespace velmora::gtk {

// A pixbuf holding a copy of `image`'s pixels.
glib::GObjectPtr<GdkPixbuf> new_pixbuf(const RgbaImage& image);

}  // namespace velmora::gtk
