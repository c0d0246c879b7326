#pragma once
// The toolkit's and the engine's own messages (GLib's log: GTK, GIO, WebKit warnings) go
// to the program's log (core/log.hpp) as well, so that they reach the log file.

namespace velmora::gtk {

// Installs the writer, once per process: warnings, criticals, errors and messages go to
// the program's log; debug and info messages stay with GLib's default writer, which shows
// them only when G_MESSAGES_DEBUG asks for them.
void route_glib_messages_to_log();

}  // namespace velmora::gtk
