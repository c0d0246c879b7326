/*
 * Starts and wraps a private X server for tests. Xvfb picks its own display number and reports it,
 * and an Xlib connection to that display then watches the root window. drain_events consumes the
 * queued events and counts the windows created directly under the root. When asked, openbox is
 * started and the constructor waits for it to announce itself and then go quiet, before resetting
 * that count. Properties, geometry and pixels are read through small helpers that free every Xlib
 * buffer they get. Input goes through XTest or an xdotool child that inherits DISPLAY.
 */
#include "harness/x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <spng.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "harness/wait.hpp"

namespace velmora::test {
namespace {

// Windows vanish while they are being looked at; Xlib's default handler would end the
// test program on the resulting BadWindow.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Reads up to 64 items of a 32-bit property; Xlib hands format-32 data back as an array of long,
// hence the unsigned long view. Any failure, a missing property or another format gives an empty
// vector.
std::vector<unsigned long> long_property(Display* display, Window window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

// Only a property holding exactly one value counts, so a missing or multi-valued property gives
// nullopt.
std::optional<unsigned long> cardinal_property(Display* display, Window window, const char* name) {
  const auto values = long_property(display, window, name);
  if (values.size() != 1) return std::nullopt;
  return values.front();
}

// The length is counted in 32-bit units, so at most 4096 bytes of text are read. Only 8-bit
// UTF8_STRING data is accepted; anything else gives an empty string.
std::string utf8_property(Display* display, Window window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 8)
    text.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return text;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME through XFetchName when that is empty.
std::string window_title(Display* display, Window window) {
  std::string title = utf8_property(display, window, "_NET_WM_NAME");
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

// Direct children in the server's stacking order, or an empty vector when the query fails, for
// example on a window that has just vanished.
std::vector<Window> children_of(Display* display, Window window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> out;
  if (XQueryTree(display, window, &root, &parent, &children, &count) && children)
    out.assign(children, children + count);
  if (children) XFree(children);
  return out;
}

// Scales the masked field to 0..255. With mask 0xF800 the shift is 11 and max is 31, so a field of
// 16 gives 16*255/31 = 131. A 0xFF0000 mask maps 1:1.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const unsigned long value = (pixel & mask) >> std::countr_zero(mask);
  const unsigned long max = mask >> std::countr_zero(mask);
  return static_cast<std::uint8_t>(value * 255 / max);
}

}  // namespace

std::string to_string(Rgb colour) {
  // Seven characters "#rrggbb" plus the terminator.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
  return text;
}

// The channels are promoted to int, so differences can be negative. With tolerance 2, 0x12 against
// 0x14 passes and against 0x15 fails.
bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

bool Image::save_png(const std::filesystem::path& path) const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(pixels.size() * 3);
  // Tightly packed RGB rows of width*3 bytes, the layout SPNG_FMT_PNG expects for truecolour
  // input.
  for (Rgb p : pixels) bytes.insert(bytes.end(), {p.r, p.g, p.b});
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!ctx) return false;
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(width);
  header.height = static_cast<std::uint32_t>(height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx, &header);
  bool ok = spng_encode_image(ctx, bytes.data(), bytes.size(), SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE) == 0;
  std::size_t size = 0;
  int error = 0;
  // The buffer from spng_get_png_buffer belongs to the caller and is released with free below.
  void* png = ok ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
  if (png) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(png), static_cast<std::streamsize>(size));
    ok = static_cast<bool>(out);
    std::free(png);
  } else {
    ok = false;
  }
  spng_ctx_free(ctx);
  return ok;
}

XDisplay::XDisplay(const std::filesystem::path& log_dir, std::vector<std::string> env,
                   bool window_manager, int width, int height)
    : m_env(std::move(env)), m_width(width), m_height(height) {
  // Becomes e.g. "1920x1080x24": width, height and depth for screen 0.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // With -displayfd 3 Xvfb picks a free display number and writes it to descriptor 3. With
  // -noreset the server keeps its state when the last client disconnects.
  auto xvfb = spawn_announcing(
      {.argv = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                "-noreset"},
       .env = m_env,
       .output_prefix = log_dir / "xvfb"},
      std::chrono::seconds(20));
  m_xvfb = std::move(xvfb.process);
  const std::string number = xvfb.line;
  if (number.empty()) throw std::runtime_error("Xvfb did not start: " + m_xvfb->stderr_text());
  m_name = ":" + number;
  // Everything started later with m_env, openbox and xdotool, connects to this server.
  m_env.push_back("DISPLAY=" + m_name);

  // The handler is process-wide and is set before connecting, so no later X error on this
  // connection ends the program.
  XSetErrorHandler(ignore_x_errors);
  m_display = XOpenDisplay(m_name.c_str());
  if (!m_display) throw std::runtime_error("cannot connect to " + m_name);
  // Root substructure events deliver a CreateNotify for each new child of the root, which
  // drain_events counts.
  XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);

  if (window_manager) {
    m_window_manager = std::make_unique<Process>(SpawnOptions{
        .argv = {"openbox", "--sm-disable"}, .env = m_env, .output_prefix = log_dir / "openbox"});
    const bool ready = wait_until(std::chrono::seconds(20), [&] { return has_window_manager(); });
    if (!ready) throw std::runtime_error("openbox did not start: " + m_window_manager->stderr_text());
    // openbox creates its own windows just after announcing itself; let that finish so a
    // test that counts new windows sees only its program's.
    int seen = -1;
    // Quiet means two samples 200 ms apart agree; seen starts at -1, so the first sample never
    // counts. After 5 s the constructor goes on regardless.
    wait_until(std::chrono::seconds(5), [&] {
      const int now = root_windows_created();
      const bool quiet = now == seen;
      seen = now;
      return quiet;
    }, std::chrono::milliseconds(200));
  }
  // Consumes the startup events and then zeroes the count, so openbox's own windows never appear
  // in root_windows_created.
  drain_events();
  m_created = 0;
}

// Teardown runs in reverse of startup: the connection first, then openbox, then Xvfb.
XDisplay::~XDisplay() {
  if (m_display) XCloseDisplay(m_display);
  m_window_manager.reset();
  m_xvfb.reset();
}

void XDisplay::drain_events() {
  // XSync makes the server process all requests sent so far, so their events are queued before the
  // loop reads them.
  XSync(m_display, False);
  while (XPending(m_display)) {
    XEvent event;
    XNextEvent(m_display, &event);
    if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(m_display))
      ++m_created;
  }
}

int XDisplay::root_windows_created() {
  drain_events();
  return m_created;
}

std::string XDisplay::text_property(unsigned long window, const std::string& name) {
  drain_events();
  return utf8_property(m_display, window, name.c_str());
}

std::optional<WindowInfo> XDisplay::info(unsigned long window) {
  XWindowAttributes attributes;
  // Fails for a window that is gone; the error handler keeps that BadWindow from ending the
  // program.
  if (!XGetWindowAttributes(m_display, window, &attributes)) return std::nullopt;
  WindowInfo out{.id = window,
                 .width = attributes.width,
                 .height = attributes.height,
                 .viewable = attributes.map_state == IsViewable,
                 .override_redirect = attributes.override_redirect != 0};
  const auto wm_state = long_property(m_display, window, "WM_STATE");
  // The first item of WM_STATE is the ICCCM state.
  out.iconic = !wm_state.empty() && wm_state.front() == IconicState;
  const auto net_state = long_property(m_display, window, "_NET_WM_STATE");
  const auto has = [&](const char* name) {
    return std::ranges::find(net_state, XInternAtom(m_display, name, False)) != net_state.end();
  };
  out.maximized = has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
  out.demands_attention = has("_NET_WM_STATE_DEMANDS_ATTENTION");
  if (XWMHints* hints = XGetWMHints(m_display, window)) {
    out.urgent = (hints->flags & XUrgencyHint) != 0;
    XFree(hints);
  }
  Window child = 0;
  // Maps the window's (0, 0) to root coordinates, which accounts for any frame the window sits in.
  XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &out.x, &out.y,
                        &child);
  return out;
}

unsigned long XDisplay::active_window() {
  drain_events();
  // 0 when the property is missing or holds other than one value.
  return cardinal_property(m_display, DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW").value_or(0);
}

bool XDisplay::has_window_manager() {
  return cardinal_property(m_display, DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK").has_value();
}

std::vector<WindowInfo> XDisplay::client_windows(pid_t pid, const std::string& title) {
  XSync(m_display, False);
  std::vector<WindowInfo> found;
  const auto consider = [&](Window window) {
    // The PID is checked before the title so that most windows cost a single property read.
    if (cardinal_property(m_display, window, "_NET_WM_PID") != static_cast<unsigned long>(pid))
      return;
    if (window_title(m_display, window) != title) return;
    if (auto details = info(window)) found.push_back(*details);
  };
  // A managed window sits inside its window-manager frame, one level below the root.
  for (Window top : children_of(m_display, DefaultRootWindow(m_display))) {
    consider(top);
    for (Window inner : children_of(m_display, top)) consider(inner);
  }
  return found;
}

std::vector<WindowInfo> XDisplay::popups() {
  XSync(m_display, False);
  std::vector<WindowInfo> found;
  for (Window top : children_of(m_display, DefaultRootWindow(m_display))) {
    auto details = info(top);
    // Only direct root children are checked. Windows of 1×1 or smaller are skipped, leaving the
    // visible pop-ups.
    if (details && details->viewable && details->override_redirect && details->width > 1 &&
        details->height > 1)
      found.push_back(*details);
  }
  return found;
}

Image XDisplay::capture(int x, int y, int width, int height) {
  Image image;
  XImage* raw = XGetImage(m_display, DefaultRootWindow(m_display), x, y,
                          static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                          ZPixmap);
  // A failed grab, for example an area outside the screen, gives a 0×0 image.
  if (!raw) return image;
  image.width = width;
  image.height = height;
  image.pixels.reserve(static_cast<std::size_t>(width) * height);
  // Row-major, matching Image::at.
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(raw, column, row);
      image.pixels.push_back({channel(pixel, raw->red_mask), channel(pixel, raw->green_mask),
                              channel(pixel, raw->blue_mask)});
    }
  XDestroyImage(raw);
  return image;
}

void XDisplay::request_maximize(unsigned long window, bool maximize) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(m_display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = maximize ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  event.xclient.data.l[2] = static_cast<long>(XInternAtom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  event.xclient.data.l[3] = 1;  // sent on behalf of a user action
  // Sent to the root with the redirect and notify masks, which is where an EWMH window manager
  // listens for _NET_WM_STATE requests.
  XSendEvent(m_display, DefaultRootWindow(m_display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // Nothing waits for a reply, so the request is flushed explicitly.
  XFlush(m_display);
}

void XDisplay::click_sequence(int x, int y, int presses, std::chrono::milliseconds gap) {
  constexpr unsigned long kHeld = 20;  // milliseconds from each press to its release, as a hand holds it
  // Screen -1 means the pointer's current screen.
  XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
  for (int press = 0; press < presses; ++press) {
    // Each XTest delay is a wait in milliseconds after the previous fake event. With gap 80 and
    // two presses, the events fall at 0, 20, 100 and 120 ms, so consecutive presses start gap+20
    // apart.
    XTestFakeButtonEvent(m_display, Button1, True, press == 0 ? CurrentTime : static_cast<unsigned long>(gap.count()));
    XTestFakeButtonEvent(m_display, Button1, False, kHeld);
  }
  XSync(m_display, False);
}

void XDisplay::point_and_click(int x, int y) {
  constexpr unsigned long kRest = 300;  // milliseconds on the spot before the press
  constexpr unsigned long kHeld = 20;
  // From the next pixel, so that there is a motion even when a warp left the pointer here.
  XTestFakeMotionEvent(m_display, -1, x > 0 ? x - 1 : x + 1, y, CurrentTime);
  XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
  // The press waits kRest after the final motion, then the release follows kHeld later.
  XTestFakeButtonEvent(m_display, Button1, True, kRest);
  XTestFakeButtonEvent(m_display, Button1, False, kHeld);
  XSync(m_display, False);
}

int XDisplay::xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The tool runs with m_env, which carries this display's DISPLAY.
  return run_tool(argv, m_env).status;
}

}  // namespace velmora::test
