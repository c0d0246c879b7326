#pragma once
// The engine's downloads saved in the user's download directory: under a safe name that
// overwrites nothing, written as "<name>.part" until complete, and announced by a desktop
// notification that opens the file (or its folder) when chosen.

#include <filesystem>

#include <webkit2/webkit2.h>

#include "host/gtk/desktop_notifications.hpp"

namespace velmora::gtk {

// $XDG_DOWNLOAD_DIR, else the user's configured download directory, else ~/Downloads.
std::filesystem::path download_directory();

// Handles every download of `context` from now on. `notifications` must outlive it.
void handle_downloads(WebKitWebContext* context, DesktopNotifications& notifications);

}  // namespace velmora::gtk
