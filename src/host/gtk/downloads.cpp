#include "host/gtk/downloads.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "core/text.hpp"
#include "core/downloads.hpp"
#include "host/gtk/web_view.hpp"

namespace velmora::gtk {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxNumber = 10000;

// One download's names: the final one it is meant to get and the partial one it is
// written under.
struct Target {
  fs::path directory;
  std::string name;  // safe, before numbering
  fs::path partial;
  bool failed = false;
  DesktopNotifications* notifications = nullptr;
};

bool taken(const fs::path& path) {
  // Anything but a plain "not there" (an unreadable directory, say) counts as taken.
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// Moves `from` to the first numbered name that is free, never replacing a file that
// appeared meanwhile. The final path, or nothing.
std::optional<fs::path> move_into_place(const fs::path& from, const Target& target) {
  for (int n = 0; n < kMaxNumber; ++n) {
    const fs::path to = target.directory / downloads::numbered_name(target.name, n);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
    if (errno == EEXIST) continue;
    // A file system without RENAME_NOREPLACE: a hard link fails the same way on a taken name.
    if (errno != EINVAL) return std::nullopt;
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return to;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

void open_default(const fs::path& path) {
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri) g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
}

// The file manager's own interface selects the file in its folder; without one, the
// folder opens in whatever handles folders.
void show_in_folder(const fs::path& path) {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (bus && uri) {
    const char* uris[] = {uri, nullptr};
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) return;
  }
  open_default(path.parent_path());
}

gboolean on_decide_destination(WebKitDownload* download, char* suggested, gpointer data) {
  auto* target = static_cast<Target*>(data);
  target->directory = download_directory();
  std::error_code error;
  fs::create_directories(target->directory, error);
  target->name = downloads::safe_file_name(suggested ? suggested : "");
  for (int n = 0; n < kMaxNumber; ++n) {
    const std::string name = downloads::numbered_name(target->name, n);
    const fs::path partial = target->directory / downloads::partial_name(name);
    if (taken(target->directory / name) || taken(partial)) continue;
    target->partial = partial;
    break;
  }
  if (target->partial.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  g_autofree char* uri = g_filename_to_uri(target->partial.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) { static_cast<Target*>(data)->failed = true; }

void on_finished(WebKitDownload*, gpointer data) {
  auto* target = static_cast<Target*>(data);
  std::optional<fs::path> saved;
  if (!target->failed && !target->partial.empty()) saved = move_into_place(target->partial, *target);
  if (!saved) {
    // Never leave a partial file behind under any name.
    if (!target->partial.empty()) ::unlink(target->partial.c_str());
    target->notifications->show("Download failed", target->name, {}, {});
    return;
  }
  target->notifications->show(text::tr("Download complete"), saved->filename().string(),
                              {{"default", text::tr("Open")}, {"show-in-folder", text::tr("Show in folder")}},
                              [path = *saved](const std::string& action) {
                                if (action == "show-in-folder") {
                                  show_in_folder(path);
                                } else if (action == "default") {
                                  open_default(path);
                                }
                              });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  // Refused by its view: nothing is written and nothing announced.
  if (WebView* view = WebView::of(webkit_download_get_web_view(download)); view && !view->allows_download(download)) {
    webkit_download_cancel(download);
    return;
  }
  auto* target = new Target{};
  target->notifications = static_cast<DesktopNotifications*>(data);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), target);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), target);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), target);
  g_object_weak_ref(G_OBJECT(download), [](gpointer data, GObject*) { delete static_cast<Target*>(data); }, target);
}

}  // namespace

fs::path download_directory() {
  if (const char* configured = g_getenv("XDG_DOWNLOAD_DIR"); configured && g_path_is_absolute(configured)) {
    return configured;
  }
  if (const char* user = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return user;
  return fs::path(g_get_home_dir()) / "Downloads";
}

void handle_downloads(WebKitWebContext* context, DesktopNotifications& notifications) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &notifications);
}

}  // namespace velmora::gtk
