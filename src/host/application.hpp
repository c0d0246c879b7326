#pragma once
// The application host: services started in order while the application is built, the
// set-up hook, the window-event hook, the event loop, and the requests every part of the
// shell may make of the running application.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "host/bridge.hpp"
#include "host/dialogs.hpp"
#include "host/system.hpp"
#include "host/tray.hpp"
#include "host/window.hpp"

namespace velmora::host {

// A file-descriptor watch or timer of the event loop; destroying it stops it, also from
// inside its own callback.
class Watch {
 public:
  virtual ~Watch() = default;
};

class Application {
 public:
  virtual ~Application() = default;

  // Fails when the label is taken or the window cannot be built.
  virtual Result<Window*> create_window(const WindowOptions& options) = 0;
  // nullptr when no window or view has the label.
  virtual Window* window(std::string_view label) = 0;
  virtual WebView* view(std::string_view label) = 0;

  // The bytes of an embedded local page (a path inside static/, such as "bridge.js").
  virtual Result<std::string> local_page(std::string_view path) const = 0;

  virtual Dialogs& dialogs() = 0;

  // The notification-area icon. Fails when the id is taken or no icon can be made.
  virtual Result<Tray*> create_tray(TrayOptions options) = 0;
  // nullptr when no tray icon has the id.
  virtual Tray* tray(std::string_view id) = 0;
  // The unread count docks and launchers show on the program's launcher (0: none).
  virtual Result<void> set_launcher_count(std::uint32_t count) = 0;
  // Hands `uri` to the system's default handler for its scheme (browser, mail client),
  // naming no program. Fire-and-forget: a failure is dropped.
  virtual void open_with_default_handler(std::string_view uri) = 0;

  // Runs `task` on the main thread: at once when called there, else from the event loop.
  // Safe to call from any thread.
  virtual void post(std::function<void()> task) = 0;
  // Ends the event loop; run() then returns `status`. Safe to call from any thread.
  virtual void exit(int status) = 0;
  // Main thread only. The clean-up before the process is ended without leaving the event
  // loop (an update installer takes over): each service, in registration order, lets go of
  // what the program started next must be able to take at once. A host without such
  // resources has nothing to do.
  virtual void release_before_exit() {}

  // The screens' bounds in physical pixels, in the order the system lists them.
  virtual std::vector<window_state::Monitor> monitors() = 0;
  // The size, in logical pixels, of the work area (the screen less panels and docks, where
  // the platform says) of the screen a new window opens on; nothing when unknown.
  virtual std::optional<LogicalSize> work_area() { return std::nullopt; }
  // Main thread only. Calls `on_ready` on the main thread each time `fd` is readable, hung
  // up or in error, until the watch is destroyed.
  virtual std::unique_ptr<Watch> watch_readable(int fd, std::function<void()> on_ready) = 0;
  // Main thread only. Calls `task` once on the main thread after `delay`, unless the watch
  // is destroyed first.
  virtual std::unique_ptr<Watch> run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Main thread only. Calls `task` once on the main thread after `delay`; the event loop
  // keeps it until then (and drops it unrun if the loop ends first).
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// What a service decided while the application was built.
struct ServiceStart {
  bool end_process = false;  // this process has nothing more to do (a second copy, say)
  int exit_status = 0;

  static ServiceStart proceed() { return {}; }
  static ServiceStart end(int status) { return {.end_process = true, .exit_status = status}; }
};

// A platform service. Services start in registration order while the application is
// built, before any window exists and before the window system is opened: a start must
// not need a display (a second copy hands over and ends without one).
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  // An error fails the build; ServiceStart::end stops it, and later services never start.
  virtual Result<ServiceStart> start(Application& app) = 0;
  // Called for every window right after it is created, before it is first shown.
  virtual void window_created(Window& /*window*/) {}
  // Called for every event of every window, before the application's handler sees it.
  virtual void window_event(Window& /*window*/, const WindowEvent& /*event*/) {}
  // Called once on the main thread when the event loop has ended with status 0 (the
  // application exits normally), while the windows still exist. A failed start (any other
  // status) ends without it.
  virtual void application_exiting() {}
  // Called on the main thread by Application::release_before_exit(): the process is about
  // to end at once, with the windows still open and without application_exiting().
  virtual void before_process_exit() {}
};

using WindowEventHandler =
    std::function<void(Application& app, Window& window, WindowEvent& event)>;

struct AppDefinition {
  std::vector<std::shared_ptr<Service>> services;
  // Called once on the main thread when the event loop is ready.
  std::function<void(Application& app)> setup;
  // Receives the events of every window.
  WindowEventHandler on_window_event;
  // Receives the page calls of every view. Without one, every call is refused.
  BridgeHandler on_bridge_call;
  // Set before any page loads.
  ClientHeader client_header;
  // Serialised origins whose pages may show notifications from their first load on: the
  // Notification API reads "granted" there without any request (the engine grants a
  // request only during a click, so a page that asks as it loads would be refused).
  std::vector<std::string> notification_origins;
  // Called on the main thread each time the system reports that the network has become
  // available again after being unavailable.
  std::function<void(Application& app)> on_network_available;
  // Off: the engine checks no spelling in any view.
  bool spell_checking = true;
};

class Platform {
 public:
  virtual ~Platform() = default;
  // The system services of this platform, for the shell's own services to use.
  virtual System system() = 0;
  // The value of the environment variable `name`, which is removed from this process's
  // environment so that nothing started from now on inherits it; nullopt when it was not
  // set. Call it before any other thread starts.
  virtual std::optional<std::string> take_environment_variable(std::string_view name) = 0;
  // Builds the application (starting its services in order), runs the event loop, and
  // returns the status given to exit() or by a service that ended the process. An error
  // when the application cannot be built.
  virtual Result<int> run(AppDefinition definition) = 0;
};

}  // namespace velmora::host
