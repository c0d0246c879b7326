#pragma once
// What a view's engine is set up with before its first page: the engine's settings and the
// scripts every main-frame document gets, as the view's options ask.

#include <webkit2/webkit2.h>

#include "glib/gobject_ptr.hpp"
#include "host/web_view.hpp"

namespace velmora::gtk {

// Developer tools off, calls on (where the engine has them); the options' acceleration and
// footprint applied.
glib::GObjectPtr<WebKitSettings> view_settings(const host::ViewOptions& options);

// The options' main-frame scripts, each run at the start of every top-level document.
glib::GObjectPtr<WebKitUserContentManager> view_content(const host::ViewOptions& options);

}  // namespace velmora::gtk
