#include "host/gtk/permissions.hpp"

#include <array>

namespace velmora::gtk {

namespace {

bool asks_for_display(WebKitPermissionRequest* request) {
  return WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
         webkit_user_media_permission_is_for_display_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
}

bool asks_for_camera(WebKitPermissionRequest* request) {
  return WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
         webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
}

bool asks_for_microphone(WebKitPermissionRequest* request) {
  return WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
         webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
}

bool asks_for_notifications(WebKitPermissionRequest* request) { return WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request); }
bool asks_for_geolocation(WebKitPermissionRequest* request) { return WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request); }
bool asks_for_clipboard(WebKitPermissionRequest* request) { return WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request); }

struct Permission {
  host::PermissionKind kind;
  // Its name in the Permissions API queries answered here; empty for a kind that only
  // requests ask for.
  std::string_view query_name;
  bool (*requested_by)(WebKitPermissionRequest*);
};

// First match wins: screen sharing before the camera (a request for the display may carry
// video), and a request for a camera and a microphone together is the camera's.
constexpr std::array<Permission, 6> kPermissions = {{
    {host::PermissionKind::display_capture, "", asks_for_display},
    {host::PermissionKind::camera, "camera", asks_for_camera},
    {host::PermissionKind::microphone, "microphone", asks_for_microphone},
    {host::PermissionKind::notifications, "notifications", asks_for_notifications},
    {host::PermissionKind::geolocation, "geolocation", asks_for_geolocation},
    {host::PermissionKind::clipboard_read, "", asks_for_clipboard},
}};

}  // namespace

host::PermissionKind permission_kind(WebKitPermissionRequest* request) {
  for (const Permission& permission : kPermissions) {
    if (permission.requested_by(request)) return permission.kind;
  }
  return host::PermissionKind::other;
}

host::PermissionKind permission_kind(std::string_view name) {
  if (name.empty()) return host::PermissionKind::other;
  for (const Permission& permission : kPermissions) {
    if (permission.query_name == name) return permission.kind;
  }
  return host::PermissionKind::other;
}

}  // namespace velmora::gtk
