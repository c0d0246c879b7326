#pragma once
// Everything a test needs to run the real program in isolation: a fresh directory with
// private XDG directories, a private X display with a window manager, a private D-Bus
// session bus, and the processes it started, all ended and removed on destruction.
//
//   velmora::test::Session session;
//   HttpServer server;
//   auto& app = session.launch(binary, {"--hidden"});
//   auto window = session.wait_for_window(app, "Velmora", Mapped::yes, 20s);

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/process.hpp"
#include "harness/x_display.hpp"

namespace velmora::test {

// Where the program's windows go. Under the Wayland desktops the program runs as a Wayland
// client (WAYLAND_DISPLAY set, no DISPLAY). A nested compositor draws its output into a
// window at (0, 0) of its own Xvfb, filling it, so display() captures the compositor's
// screen and xdotool's input reaches its seat; weston's headless backend has neither.
enum class Desktop {
  x11,              // Xvfb, with openbox unless window_manager is false
  weston_headless,  // weston without output or input
  weston_nested,    // weston's X11 backend in Xvfb (weston 10: no xdg-activation)
  mutter_nested,    // mutter (GNOME's compositor) nested in Xvfb, with xdg-activation
  mutter_x11,       // Xvfb with mutter as its window manager: focus-stealing prevention
};

struct SessionOptions {
  bool window_manager = true;
  Desktop desktop = Desktop::x11;
  int screen_width = 1920;  // of Xvfb, or of the compositor's output
  int screen_height = 1080;
  // An accessibility bus (AT-SPI) on the session bus, as a desktop with assistive
  // technologies starts it: programs launched in the session expose their accessible trees
  // there. Off, programs are told not to look for one (NO_AT_BRIDGE).
  bool accessibility = false;
};

enum class Mapped { no, yes };

class Session {
 public:
  explicit Session(SessionOptions options = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::filesystem::path& root() const { return m_root.path(); }
  std::filesystem::path config_home() const { return root() / "config"; }
  std::filesystem::path data_home() const { return root() / "data"; }
  std::filesystem::path cache_home() const { return root() / "cache"; }
  std::filesystem::path runtime_dir() const { return root() / "runtime"; }
  std::filesystem::path config_dirs() const { return root() / "xdg"; }

  // The environment a launched program gets: nothing of the caller's but PATH, plus the
  // private directories, display and bus, plus `extra` ("NAME=value", overriding; a bare
  // "NAME" leaves NAME out).
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;

  // The X display: the screen itself, or the nested compositor's host (none with weston's
  // headless backend).
  XDisplay& display() { return *m_display; }
  bool wayland() const { return !m_wayland_display.empty(); }
  const std::string& wayland_display() const { return m_wayland_display; }
  Desktop desktop() const { return m_options.desktop; }
  const std::string& bus_address() const { return m_bus_address; }

  // Starts `program`; the session ends it on destruction. Output goes to files named
  // after the program and the launch number under root().
  Process& launch(const std::filesystem::path& program, std::vector<std::string> args = {},
                  const std::vector<std::string>& extra_env = {});
  // Ends every program launched so far (not the display, compositor or bus), so that tests
  // sharing one session start from nothing running.
  void stop_launched();
  // Empties HOME, the XDG data, configuration and cache directories and TMPDIR, for the
  // next test of a shared session.
  void fresh_profile();

  // Waits for a top-level window of `process` titled `title` in the wanted map state.
  std::optional<WindowInfo> wait_for_window(Process& process, const std::string& title,
                                            Mapped mapped, std::chrono::milliseconds timeout);

  // Whether `pixel` is the green of the application mark at the left of the title bar.
  static bool is_mark_green(Rgb pixel) { return pixel.g > 150 && pixel.r < 120 && pixel.b < 160; }
  // Waits until the shown window `window` has its title bar up: the bar is built after the
  // application's first page, and its mark is painted at the left once its page is in.
  bool wait_for_title_bar(const WindowInfo& window, std::chrono::milliseconds timeout);

  // Writes `image` as <build>/test-artifacts/<name>.png for a person to look at; returns
  // the path.
  std::filesystem::path keep(const Image& image, const std::string& name) const;

 private:
  void start_compositor();
  void start_mutter_on_x11();
  void start_accessibility_bus();

  TempDir m_root{kScratchParent};  // first member: removed after every process below has ended
  std::unique_ptr<Process> m_bus;
  std::string m_bus_address;
  std::unique_ptr<XDisplay> m_display;
  SessionOptions m_options;
  std::unique_ptr<Process> m_compositor;
  std::unique_ptr<Process> m_accessibility_bus;
  std::string m_wayland_display;  // the compositor's socket name in runtime_dir()
  std::vector<std::unique_ptr<Process>> m_launched;
};

// Holds an exclusive lock named after a fixed loopback port for as long as it lives, so
// tests of separate processes that must use the same fixed port take turns.
class PortLock {
 public:
  explicit PortLock(int port);
  ~PortLock();
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

 private:
  int m_fd = -1;
};

}  // namespace velmora::test
