#pragma once
// The embedded pages of static/ (compressed into the program as a GResource bundle) and
// the URI scheme that serves them under the local page origin.

#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "core/error.hpp"
#include "core/rgba_image.hpp"

namespace velmora::gtk {

// The bytes of `path` inside static/ ("titlebar.html", "icons/velmora-32.png").
Result<std::string> read_local_page(std::string_view path);

// Content type by file extension; "application/octet-stream" when unknown.
std::string_view local_page_mime_type(std::string_view path);

// Serves the embedded pages for host::kLocalPageOrigin on `context`. The scheme is not
// registered as local: our frames must stay same-origin with one another.
void register_local_scheme(WebKitWebContext* context);

// The program icon at every embedded size, smallest first.
std::vector<RgbaImage> program_icons();

}  // namespace velmora::gtk
