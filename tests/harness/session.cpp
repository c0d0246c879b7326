#include "harness/session.hpp"

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "harness/wait.hpp"

namespace velmora::test {
Session::Session(SessionOptions options) : m_options(options) {
  namespace fs = std::filesystem;
  for (const auto& dir : {root() / "home", config_home(), data_home(), cache_home(),
                          runtime_dir(), config_dirs(), root() / "tmp", root() / "logs"})
    fs::create_directories(dir);
  fs::permissions(runtime_dir(), fs::perms::owner_all, fs::perm_options::replace);

  // A session bus of our own: the program's D-Bus names and calls stay inside the test.
  auto bus = spawn_announcing(
      {.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                "--address=unix:dir=" + runtime_dir().string(), "--print-address=3"},
       .env = environment(),
       .output_prefix = root() / "logs" / "dbus"},
      std::chrono::seconds(20));
  m_bus = std::move(bus.process);
  m_bus_address = bus.line;
  if (m_bus_address.empty())
    throw std::runtime_error("dbus-daemon did not start: " + m_bus->stderr_text());

  if (options.desktop == Desktop::x11) {
    m_display = std::make_unique<XDisplay>(root() / "logs", environment(), options.window_manager,
                                           options.screen_width, options.screen_height);
  } else if (options.desktop == Desktop::mutter_x11) {
    start_mutter_on_x11();
  } else {
    start_compositor();
  }
  if (options.accessibility) start_accessibility_bus();
}

void Session::start_accessibility_bus() {
  // The launcher takes org.a11y.Bus on the session bus, starts the accessibility bus with its
  // registry, and hands the bus's address to every program that asks for it by that name.
  m_accessibility_bus = std::make_unique<Process>(
      SpawnOptions{.argv = {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"},
                   .env = environment(),
                   .output_prefix = root() / "logs" / "at-spi-bus"});
  const bool up = wait_until(std::chrono::seconds(20), [&] {
    if (!m_accessibility_bus->running()) return true;
    const ToolResult address = run_tool({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                         "org.a11y.Bus.GetAddress"},
                                        environment());
    return address.status == 0 && address.output.find("unix:") != std::string::npos;
  });
  if (!up || !m_accessibility_bus->running())
    throw std::runtime_error("the accessibility bus did not start: " + m_accessibility_bus->stderr_text());
}

void Session::start_compositor() {
  const std::string width = std::to_string(m_options.screen_width);
  const std::string height = std::to_string(m_options.screen_height);
  const std::string socket = "wayland-velmora";
  std::vector<std::string> argv;
  std::vector<std::string> env = environment();
  if (m_options.desktop != Desktop::weston_headless) {
    // The compositor's host display, without a window manager of its own.
    m_display = std::make_unique<XDisplay>(root() / "logs", environment(), false, m_options.screen_width,
                                           m_options.screen_height);
    env.push_back("DISPLAY=" + m_display->name());
  }
  switch (m_options.desktop) {
    case Desktop::weston_headless:
    case Desktop::weston_nested:
      argv = {"weston",
              m_options.desktop == Desktop::weston_headless ? "--backend=headless-backend.so" : "--backend=x11-backend.so",
              "--socket=" + socket, "--width=" + width, "--height=" + height, "--idle-time=0", "--no-config"};
      break;
    case Desktop::mutter_nested:
      // The nested output takes the size of the first mode given here.
      env.push_back("MUTTER_DEBUG_DUMMY_MODE_SPECS=" + width + "x" + height);
      argv = {"mutter", "--nested", "--wayland", "--no-x11", "--wayland-display=" + socket};
      break;
    case Desktop::x11:
    case Desktop::mutter_x11:
      return;
  }
  m_compositor = std::make_unique<Process>(
      SpawnOptions{.argv = std::move(argv), .env = std::move(env), .output_prefix = root() / "logs" / "compositor"});
  const auto socket_path = runtime_dir() / socket;
  // Listening once its socket exists; a nested one is drawing once its output shows its
  // background (Xvfb's screen is black until then).
  const bool ready = wait_until(std::chrono::seconds(30), [&] {
    if (!m_compositor->running()) return true;
    if (!std::filesystem::exists(socket_path)) return false;
    if (!m_display) return true;
    const Image middle = m_display->capture(m_options.screen_width / 2, m_options.screen_height / 2, 1, 1);
    return middle.at(0, 0) != Rgb{};
  });
  if (!ready || !m_compositor->running())
    throw std::runtime_error("the compositor did not start: " + m_compositor->stderr_text());
  if (m_display) {
    // A nested compositor starts its own pointer in the top left corner and takes the
    // first move of the host's pointer for its arrival there, then follows by how far the
    // host's pointer moves (weston: a click before that lands on its terminal launcher).
    // Arriving at that corner puts the two in step, so that a test's click lands where the
    // test moved the pointer.
    m_display->xdotool({"mousemove", "0", "0", "sleep", "0.1", "mousemove", std::to_string(m_options.screen_width / 2),
                        std::to_string(m_options.screen_height / 2)});
  }
  m_wayland_display = socket;
}

void Session::start_mutter_on_x11() {
  m_display = std::make_unique<XDisplay>(root() / "logs", environment(), false, m_options.screen_width,
                                         m_options.screen_height);
  std::vector<std::string> env = environment();
  env.push_back("DISPLAY=" + m_display->name());
  m_compositor = std::make_unique<Process>(SpawnOptions{.argv = {"mutter", "--x11", "--replace", "--sm-disable"},
                                                        .env = std::move(env),
                                                        .output_prefix = root() / "logs" / "compositor"});
  const bool ready = wait_until(std::chrono::seconds(30), [&] {
    return !m_compositor->running() || m_display->has_window_manager();
  });
  if (!ready || !m_compositor->running())
    throw std::runtime_error("mutter did not start: " + m_compositor->stderr_text());
}

void Session::stop_launched() { m_launched.clear(); }

void Session::fresh_profile() {
  namespace fs = std::filesystem;
  for (const auto& dir : {root() / "home", config_home(), data_home(), cache_home(), root() / "tmp"}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
}

Session::~Session() {
  m_launched.clear();
  m_accessibility_bus.reset();
  m_compositor.reset();
  m_display.reset();
  m_bus.reset();
}

std::vector<std::string> Session::environment(const std::vector<std::string>& extra) const {
  const char* path = std::getenv("PATH");
  std::vector<std::string> env{
      "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
      "HOME=" + (root() / "home").string(),
      "LANG=C.UTF-8",
      "XDG_CONFIG_HOME=" + config_home().string(),
      "XDG_DATA_HOME=" + data_home().string(),
      "XDG_CACHE_HOME=" + cache_home().string(),
      "XDG_RUNTIME_DIR=" + runtime_dir().string(),
      "XDG_CONFIG_DIRS=" + config_dirs().string(),
      "TMPDIR=" + (root() / "tmp").string(),
  };
  // Without an accessibility bus of the session's own, programs must not go looking for one
  // (the session bus would start it on demand, adding time to every launch).
  if (!m_options.accessibility) env.push_back("NO_AT_BRIDGE=1");
  if (!m_wayland_display.empty()) {
    env.push_back("WAYLAND_DISPLAY=" + m_wayland_display);
    env.push_back("GDK_BACKEND=wayland");
  } else if (m_display) {
    env.push_back("DISPLAY=" + m_display->name());
  }
  if (!m_bus_address.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_bus_address);
  for (const auto& entry : extra) {
    const auto equals = entry.find('=');
    const std::string name = entry.substr(0, equals) + "=";
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
    if (equals != std::string::npos) env.push_back(entry);  // a bare NAME only removes
  }
  return env;
}

Process& Session::launch(const std::filesystem::path& program, std::vector<std::string> args,
                         const std::vector<std::string>& extra_env) {
  args.insert(args.begin(), program.string());
  const auto prefix = root() / "logs" /
                      (program.filename().string() + "-" + std::to_string(m_launched.size()));
  m_launched.push_back(std::make_unique<Process>(
      SpawnOptions{.argv = std::move(args), .env = environment(extra_env), .output_prefix = prefix}));
  return *m_launched.back();
}

bool Session::wait_for_title_bar(const WindowInfo& window, std::chrono::milliseconds timeout) {
  return wait_until(timeout, [&] {
    const Image bar = display().capture(window.x, window.y, 48, 32);
    return std::ranges::any_of(bar.pixels, is_mark_green);
  });
}

std::optional<WindowInfo> Session::wait_for_window(Process& process, const std::string& title,
                                                   Mapped mapped,
                                                   std::chrono::milliseconds timeout) {
  std::optional<WindowInfo> found;
  wait_until(timeout, [&] {
    for (const auto& window : m_display->client_windows(process.pid(), title))
      if (window.viewable == (mapped == Mapped::yes)) {
        found = window;
        return true;
      }
    return !process.running();
  });
  return found;
}

std::filesystem::path Session::keep(const Image& image, const std::string& name) const {
  const auto dir = std::filesystem::path(VELMORA_HARNESS_ARTIFACTS_DIR);
  std::filesystem::create_directories(dir);
  const auto path = dir / (name + ".png");
  image.save_png(path);
  return path;
}

PortLock::PortLock(int port) {
  const auto path = "/tmp/velmora-port-" + std::to_string(port) + ".lock";
  m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
    throw std::runtime_error("cannot lock " + path);
}

PortLock::~PortLock() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace velmora::test
