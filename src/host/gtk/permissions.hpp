#pragma once
// What a page asks permission for, as the host names it: from the engine's permission
// requests and from the Permissions API's queries (navigator.permissions.query), through
// one table, so that a query is answered as a request of the same kind would be.

#include <string_view>

#include <webkit2/webkit2.h>

#include "host/web_view.hpp"

namespace velmora::gtk {

// The kind of an engine request; other for a request the table does not name.
host::PermissionKind permission_kind(WebKitPermissionRequest* request);

// The kind a Permissions API name stands for ("camera", "notifications", ...); other for
// any name the table does not know.
host::PermissionKind permission_kind(std::string_view name);

}  // namespace velmora::gtk
