#pragma once
// A private X display for one test: Xvfb on a display number it picks itself
// (-displayfd, so parallel tests never collide), openbox on it, and an Xlib connection
// to look at windows, take screenshots and send input through xdotool.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/process.hpp"

using Display = struct _XDisplay;

namespace velmora::test {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
std::string to_string(Rgb colour);
// True when every channel differs by at most `tolerance`.
bool near(Rgb a, Rgb b, int tolerance = 2);

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row-major

  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // Writes an 8-bit RGB PNG; returns false on failure.
  bool save_png(const std::filesystem::path& path) const;
};

struct WindowInfo {
  unsigned long id = 0;  // the X window id
  int x = 0, y = 0;      // position of the window's area on the root window
  int width = 0, height = 0;
  bool viewable = false;
  bool override_redirect = false;
  bool iconic = false;     // minimised: WM_STATE is IconicState
  bool maximized = false;  // _NET_WM_STATE holds both maximised states
  bool demands_attention = false;  // _NET_WM_STATE_DEMANDS_ATTENTION, set by the window manager
  bool urgent = false;             // the urgency hint of WM_HINTS, set by the program
};

class XDisplay {
 public:
  // Starts Xvfb (1920x1080x24) and, when asked, openbox; waits until both are ready.
  // Throws std::runtime_error on failure. `env` is the environment for the servers.
  XDisplay(const std::filesystem::path& log_dir, std::vector<std::string> env,
           bool window_manager = true, int width = 1920, int height = 1080);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  const std::string& name() const { return m_name; }  // ":N"

  // Top-level client windows of `pid` (found through _NET_WM_PID) titled `title`,
  // whether mapped or not.
  std::vector<WindowInfo> client_windows(pid_t pid, const std::string& title);
  // Mapped override-redirect windows: pop-up menus and tooltips.
  std::vector<WindowInfo> popups();
  std::optional<WindowInfo> info(unsigned long window);
  // The window that has the focus, as the window manager reports it (_NET_ACTIVE_WINDOW).
  unsigned long active_window();
  // Whether a window manager has announced itself (_NET_SUPPORTING_WM_CHECK).
  bool has_window_manager();
  // A UTF8_STRING property of `window` (such as _NET_STARTUP_ID); empty when it has none.
  std::string text_property(unsigned long window, const std::string& name);
  // Number of windows created on the root since the display started; grows with
  // every top-level window (or client connection's leader window) of any program.
  int root_windows_created();

  Image capture(int x, int y, int width, int height);
  Image capture_screen() { return capture(0, 0, m_width, m_height); }
  int width() const { return m_width; }
  int height() const { return m_height; }

  // Asks the window manager to maximise or restore `window`, as a user would from its
  // menu (xdotool's windowstate does not reach openbox).
  void request_maximize(unsigned long window, bool maximize);

  // Runs xdotool with `args` on this display; returns its exit status.
  int xdotool(const std::vector<std::string>& args);

  // Moves the pointer to (x, y) and presses and releases the primary button `presses`
  // times, `gap` apart. The X server itself spaces the presses (XTest's delays), so their
  // timestamps keep the gap however late this process is scheduled: under load a double
  // click stays a double click, where xdotool's own pauses can stretch past the
  // double-click time.
  void click_sequence(int x, int y, int presses, std::chrono::milliseconds gap);

  // Moves the pointer to (x, y) as a hand does, rests there and clicks once. A compositor
  // nested in this display sees only real pointer motion: xdotool's mousemove warps the
  // pointer, which moves it without telling the compositor, whose click then lands where
  // it last saw the pointer.
  void point_and_click(int x, int y);

 private:
  void drain_events();

  std::unique_ptr<Process> m_xvfb;
  std::unique_ptr<Process> m_window_manager;
  std::string m_name;
  std::vector<std::string> m_env;
  Display* m_display = nullptr;
  int m_created = 0;
  int m_width = 1920;
  int m_height = 1080;
};

}  // namespace velmora::test
