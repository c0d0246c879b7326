#pragma once
// A WebKitGTK page harness for the local pages and the bridge script: a private Xvfb, a
// loopback HTTP server that serves static/ and records the application requests, and a
// shown web view whose scripts can be evaluated and polled.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace httplib { class Server; }

namespace velmora::test {

// Reads a file of the source tree, relative to its root.
std::string read_source_file(const std::string& relative);

// The bridge script as the shell injects it (its real preparation of static/bridge.js).
std::string bridge_script_for(const std::string& origin);

// Follows or leaves the dark system colour scheme (the GTK setting WebKitGTK reads).
void set_system_dark(bool dark);

struct RecordedRequest {
  std::string path;
  std::vector<std::pair<std::string, std::string>> params;
  std::chrono::steady_clock::time_point at;
};

// Serves the repository's static/ folder and a tiny application page under /app/, bound to
// 127.0.0.1 on a free port. Application requests are recorded; they can be answered late.
class PageServer {
 public:
  PageServer();
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::string origin() const;  // http://127.0.0.1:<port>
  int port() const { return m_port; }
  std::vector<RecordedRequest> app_requests() const;
  void set_app_delay(std::chrono::milliseconds delay) { m_delay_ms = delay.count(); }

 private:
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
  mutable std::mutex m_mutex;
  std::vector<RecordedRequest> m_requests;
  std::atomic<long long> m_delay_ms{0};
};

// Runs the default main context until `done` holds or `timeout` passes; returns `done()`.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
void run_for(std::chrono::milliseconds duration);

// One decoded RGBA image (non-premultiplied).
struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, rows packed
  const std::uint8_t* at(int x, int y) const { return &pixels[(y * width + x) * 4]; }
  std::vector<int> rgb(int x, int y) const { return {at(x, y)[0], at(x, y)[1], at(x, y)[2]}; }
};
std::optional<Rgba> decode_png_data_url(const std::string& data_url);

class PageView {
 public:
  // `scripts` run at the start of every main-frame document, in order.
  PageView(int width, int height, const std::vector<std::string>& scripts);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // Loads `uri` and waits for the load to finish; false on failure or time-out.
  bool load(const std::string& uri);
  // Evaluates `expression` and returns JSON.stringify of its value ("undefined" for none).
  std::string eval(const std::string& expression);
  // Runs a whole script (statements, not an expression) and waits for it to end.
  void run_script(const std::string& text);
  // Polls `expression` until it is truthy; false when `timeout` passes first.
  bool wait_for(const std::string& expression,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
  std::string uri() const;
  // Types `keys` (xdotool key names, such as "Tab" or "shift+Tab") into the view's window
  // through the X server, as a keyboard would, and lets the page handle them.
  void press_keys(const std::vector<std::string>& keys);
  // A snapshot of the visible part of the view, written to `png_path` as well.
  Rgba snapshot(const std::string& png_path);

 private:
  GtkWidget* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
};

// The recording stand-in for the host's script bridge: calls go to window.__calls as
// [command] or [command, args] and to window.__log by name; window.__reply[command] is the
// answer; window.__hostMode 'reject' or 'throw' makes every call fail that way. The page's
// own window.focus is replaced by one that logs 'focus', so the order of both is visible.
// Uncaught errors and unhandled rejections are collected in window.__errors.
extern const char* const kFakeHost;

}  // namespace velmora::test
