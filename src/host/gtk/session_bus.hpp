#pragma once
// The session bus as the host's D-Bus users share it (GLib's shared connection). A desktop
// session's bus can go away and come back while the program runs, so the connection never
// ends the process when it closes, and every holder lets go of a closed connection at once
// (see on_session_bus_closed): only then does GLib make a new shared connection.

#include <gio/gio.h>

#include <functional>
#include <string_view>

#include "glib/glib_id.hpp"
#include "glib/gobject_ptr.hpp"

namespace velmora::gtk {

// The shared connection, or null when no bus can be reached now or the closed one is still
// held somewhere.
glib::GObjectPtr<GDBusConnection> session_bus();

// Calls `on_closed` on the main thread once `bus` has closed, until the returned handler
// goes.
glib::SignalHandler on_session_bus_closed(GDBusConnection* bus, std::function<void()> on_closed);

// Calls `on_change(name, old_owner, new_owner)` on the main thread for each change of owner
// the bus itself reports on `bus` (an empty owner: none), of `name` alone or, when it is
// null, of every name, until the returned subscription goes.
using NameOwnerChange =
    std::function<void(std::string_view name, std::string_view old_owner, std::string_view new_owner)>;
glib::SignalSubscription on_name_owner_changed(GDBusConnection* bus, const char* name, NameOwnerChange on_change);

}  // namespace velmora::gtk
