#pragma once
// The GTK 3 + WebKitGTK application host: host::Platform to run it, host::Application for
// the shell to use while it runs.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/application.hpp"
#include "host/gtk/desktop_appearance.hpp"
#include "host/gtk/desktop_notifications.hpp"
#include "host/gtk/dialogs.hpp"
#include "glib/gobject_ptr.hpp"
#include "host/gtk/launcher_entry.hpp"
#include "host/gtk/tray.hpp"
#include "host/gtk/window.hpp"
#include "host/posix/system.hpp"

namespace velmora::gtk {

class Application final : public host::Application {
 public:
  explicit Application(host::AppDefinition definition);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Starts the services in order; then `before_loop`, whose error ends the run (a service
  // that ended the process never gets there); then runs the event loop with the set-up
  // hook first.
  Result<int> run(const std::function<Result<void>()>& before_loop = {});

  Result<host::Window*> create_window(const host::WindowOptions& options) override;
  host::Window* window(std::string_view label) override;
  host::WebView* view(std::string_view label) override;
  Result<std::string> local_page(std::string_view path) const override;
  host::Dialogs& dialogs() override { return m_dialogs; }
  Result<host::Tray*> create_tray(host::TrayOptions options) override;
  host::Tray* tray(std::string_view id) override;
  Result<void> set_launcher_count(std::uint32_t count) override;
  void open_with_default_handler(std::string_view uri) override;
  void post(std::function<void()> task) override;
  void exit(int status) override;
  void release_before_exit() override;
  std::vector<window_state::Monitor> monitors() override;
  std::optional<host::LogicalSize> work_area() override;
  std::unique_ptr<host::Watch> watch_readable(int fd, std::function<void()> on_ready) override;
  std::unique_ptr<host::Watch> run_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;

  // For windows and views of this application.
  Result<WebKitWebContext*> web_context();
  void add_view(WebView& view);
  void dispatch_window_event(Window& window, host::WindowEvent& event);
  // Drops the engine's memory caches in every web process (pages and their scripts stay
  // as they are), then hands the UI process's free heap back to the system.
  void release_memory();
  // How many releases have completed (for tests).
  std::size_t memory_releases() const { return *m_memory_releases; }
  const host::BridgeHandler& bridge_handler() const { return m_definition.on_bridge_call; }
  // Runs `run` with `token` as the activation token of the user's action being handled (a
  // click on the tray icon or on a notification): a window brought forward from `run`
  // presents itself with it. The token is forgotten afterwards, so it never serves a later
  // action it did not come with.
  void with_activation_token(std::string token, const std::function<void()>& run);
  const std::string& activation_token() const { return m_activation_token; }

 private:
  host::AppDefinition m_definition;
  Dialogs m_dialogs{*this};
  std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> m_loop{g_main_loop_new(nullptr, FALSE), g_main_loop_unref};
  glib::GObjectPtr<WebKitWebContext> m_context;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> m_windows;
  std::map<std::string, WebView*, std::less<>> m_views;
  std::map<std::string, std::unique_ptr<Tray>, std::less<>> m_trays;
  std::unique_ptr<LauncherEntry> m_launcher_entry;  // made with the first count
  int m_exit_status = 0;
  DesktopNotifications m_notifications;
  std::string m_activation_token;  // while an action that came with one is handled
  glib::GObjectPtr<GNetworkMonitor> m_network_monitor;
  std::unique_ptr<DesktopAppearance> m_appearance;
  bool m_network_available = true;
  // Shared with releases still under way, which may end after the application.
  std::shared_ptr<std::size_t> m_memory_releases = std::make_shared<std::size_t>(0);
};

// The GTK application over the Linux system services of host/posix.
class Platform final : public host::Platform {
 public:
  host::System system() override { return posix::make_system(); }
  std::optional<std::string> take_environment_variable(std::string_view name) override {
    return posix::take_environment_variable(name);
  }
  Result<int> run(host::AppDefinition definition) override;
};

}  // namespace velmora::gtk
