/*
 * Runs WebKitGTK pages under test on a private Xvfb that is started once for the whole test
 * program, with GTK initialised on it before any view exists. PageServer serves files and records
 * each /app/ request on its own thread, and can answer late, while the test thread drives the GLib
 * main loop through run_until and run_for. Each PageView method starts an asynchronous engine
 * operation whose callback fills a State on the caller's stack, then spins the default main
 * context until the callback sets its flag or kPatience passes. Scripts such as kFakeHost are
 * injected at document start through the view's user content manager.
 */
#include "pages/page_harness.hpp"

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
// After GoogleTest: X11 defines None, a name GoogleTest uses.
#include <gdk/gdkx.h>

#include "shell/main_window.hpp"

namespace velmora::test {
namespace {

// A private X server for the whole test program, started through -displayfd so no display
// number is guessed. GTK is initialised on it once.
class VirtualDisplay : public testing::Environment {
 public:
  // Xvfb picks a free display itself and writes its number, followed by a newline, to the
  // descriptor given with -displayfd; the parent reads that byte by byte, so "99\n" sets DISPLAY
  // to ":99".
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    m_pid = fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      // Reached only when exec fails; _exit skips the atexit handlers and stdio flushing that the
      // forked copy of the test program would otherwise run.
      _exit(127);
    }
    // The parent drops its copy of the write end so that read reports end of file if Xvfb exits
    // without writing; otherwise the loop would block forever.
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not report a display";
    // GDK is forced onto X11 and the inherited Wayland display is removed, so every window opens
    // on this Xvfb; NO_AT_BRIDGE keeps GTK from connecting to the accessibility bus.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("NO_AT_BRIDGE", "1", 1);
    // The system scheme is the GTK setting the tests flip; a dark GTK_THEME would override it.
    unsetenv("GTK_THEME");
    // Comes after DISPLAY is set, because GTK opens the display here; the whole setup fails if it
    // cannot.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  void TearDown() override {
    // m_pid stays -1 when SetUp never forked, so no signal is sent to an invalid process; waitpid
    // reaps Xvfb after SIGTERM.
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }

 private:
  pid_t m_pid = -1;
};

// GoogleTest takes ownership of the environment and calls its SetUp before the first test and its
// TearDown after the last; the pointer itself is never read.
[[maybe_unused]] testing::Environment* const kDisplay =
    testing::AddGlobalTestEnvironment(new VirtualDisplay);

// How long an engine operation may take: generous, since tests share a busy machine.
constexpr std::chrono::seconds kPatience{45};

// The body of every /app/ answer, whatever the path or query.
constexpr const char* kAppPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>app</title></head>"
    "<body>application</body></html>";

}  // namespace

const char* const kFakeHost = R"JS(
window.__calls = [];
window.__log = [];
window.__reply = {};
window.__hostMode = 'resolve';
window.velmoraHost = {
  invoke(command, args) {
    window.__calls.push(args === undefined ? [command] : [command, args]);
    window.__log.push(command);
    if (window.__hostMode === 'throw') throw new Error('host failure');
    if (window.__hostMode === 'reject') return Promise.reject(new Error('not allowed'));
    return Promise.resolve(command in window.__reply ? window.__reply[command] : null);
  },
};
window.focus = () => { window.__log.push('focus'); };
window.__errors = [];
window.addEventListener('error', (e) => window.__errors.push(String(e.message)));
window.addEventListener('unhandledrejection', (e) => window.__errors.push('unhandled: ' + e.reason));
)JS";

std::string read_source_file(const std::string& relative) {
  // Binary mode returns the bytes unchanged; a missing file throws, so a test fails instead of
  // running with an empty script.
  std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/" + relative, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string bridge_script_for(const std::string& origin) {
  return prepare_bridge_script(read_source_file("static/bridge.js"), origin);
}

void set_system_dark(bool dark) {
  // Needs GTK already initialised by VirtualDisplay, since it changes the settings of the default
  // display.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

// The mount and the /app/ handler are registered before binding. The handler records a request
// before sleeping, so tests see it at once while the late answer keeps the old page showing; the
// lock covers only the push, so app_requests is never blocked by a slow answer.
PageServer::PageServer() : m_server(std::make_unique<httplib::Server>()) {
  m_server->set_mount_point("/", std::string(VELMORA_SOURCE_DIR) + "/static");
  m_server->Get(R"(/app/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    RecordedRequest record{.path = request.path, .params = {}, .at = std::chrono::steady_clock::now()};
    // request.params holds the decoded query, so "b=x%20y" is recorded as {"b", "x y"}.
    for (const auto& [name, value] : request.params) record.params.emplace_back(name, value);
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(std::move(record));
    }
    // The atomic delay is read on each request, so set_app_delay on the test thread applies from
    // the next request.
    std::this_thread::sleep_for(std::chrono::milliseconds(m_delay_ms.load()));
    response.set_content(kAppPage, "text/html");
  });
  m_port = m_server->bind_to_any_port("127.0.0.1");
  if (m_port <= 0) throw std::runtime_error("cannot bind a loopback port");
  // listen_after_bind blocks, so it runs on its own thread; the wait below lets callers send
  // requests as soon as the constructor returns.
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PageServer::~PageServer() {
  // stop makes listen_after_bind return; without it the join would wait forever.
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
}

std::string PageServer::origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::vector<RecordedRequest> PageServer::app_requests() const {
  std::lock_guard lock(m_mutex);
  // A copy is taken under the lock, so callers can read it while the server thread keeps
  // appending.
  return m_requests;
}

// Returns true at once, without iterating, when `done` already holds. The deadline is checked only
// between iterations, so one long dispatch can overrun it; the tick source is removed on both
// exits.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Wake at least every 10 ms so a condition that changes without a main-loop event
  // (another thread, the clock) is seen.
  const guint tick = g_timeout_add(10, [](gpointer) { return gboolean{G_SOURCE_CONTINUE}; }, nullptr);
  bool met = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      met = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return met;
}

void run_for(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  // The time-out is one second past `duration`, so the end condition, not the deadline, ends the
  // wait: run_for(1500ms) returns at 1.5 s.
  run_until([&] { return std::chrono::steady_clock::now() >= end; }, duration + std::chrono::seconds(1));
}

std::optional<Rgba> decode_png_data_url(const std::string& data_url) {
  const std::string prefix = "data:image/png;base64,";
  // rfind at position 0 is a starts-with test.
  if (data_url.rfind(prefix, 0) != 0) return std::nullopt;
  gsize length = 0;
  g_autofree guchar* bytes = g_base64_decode(data_url.c_str() + prefix.size(), &length);
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  // The image is complete only once the loader closes successfully, so a truncated stream returns
  // nullopt.
  if (!loader || !gdk_pixbuf_loader_write(loader, bytes, length, nullptr) ||
      !gdk_pixbuf_loader_close(loader, nullptr))
    return std::nullopt;
  // The pixbuf belongs to the loader, which g_autoptr frees on return, so its pixels are copied
  // out first.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pixbuf) return std::nullopt;
  Rgba image{.width = gdk_pixbuf_get_width(pixbuf), .height = gdk_pixbuf_get_height(pixbuf), .pixels = {}};
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  image.pixels.reserve(static_cast<std::size_t>(image.width * image.height * 4));
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      // Rows may be padded, so each pixel sits at y * stride + x * channels; a three-channel image
      // gets alpha 255.
      const guchar* p = data + y * stride + x * channels;
      image.pixels.insert(image.pixels.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guchar{255}});
    }
  return image;
}

PageView::PageView(int width, int height, const std::vector<std::string>& scripts) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Scripts are added in the given order, before the view exists, and run in the top frame at
  // document start, ahead of the page's own scripts.
  for (const auto& text : scripts) {
    WebKitUserScript* script = webkit_user_script_new(
        text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // An ephemeral context keeps no storage on disk, so views do not share state with one another or
  // with earlier runs.
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_ephemeral();
  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content, nullptr));
  // The view holds its own references to the content manager and context, so the local ones are
  // released.
  g_object_unref(content);
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(m_window), width, height);
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  // The window is shown so it is realised: snapshots and press_keys need its X window.
  gtk_widget_show_all(m_window);
}

void PageView::press_keys(const std::vector<std::string>& keys) {
  // xdotool first focuses the window and waits for that with --sync, then types with 20 ms between
  // keys. After each command, 100 ms of main loop lets GTK dispatch the events; a failing command
  // ends press_keys with its subcommand name in the message.
  const std::string window = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(m_window)));
  std::vector<std::string> focus{"xdotool", "windowfocus", "--sync", window};
  std::vector<std::string> press{"xdotool", "key", "--window", window, "--delay", "20"};
  press.insert(press.end(), keys.begin(), keys.end());
  for (const auto& command : {focus, press}) {
    std::vector<char*> argv;
    for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int status = -1;
    // The keys reach the view from this loop, after the tool has sent them.
    ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                             nullptr, &status, nullptr));
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << command[1];
    run_for(std::chrono::milliseconds(100));
  }
}

PageView::~PageView() {
  gtk_widget_destroy(m_window);
  // Lets the work queued by the destruction run before the next view opens or the display goes
  // away.
  run_for(std::chrono::milliseconds(20));
}

bool PageView::load(const std::string& uri) {
  struct State {
    bool finished = false;
    bool failed = false;
  } state;
  // Handlers are connected before the load starts so no event is missed. WebKit also emits
  // WEBKIT_LOAD_FINISHED after load-failed, so waiting for `finished` covers both outcomes and
  // `failed` tells them apart.
  const gulong changed = g_signal_connect(
      m_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<State*>(data)->finished = true;
      }),
      &state);
  const gulong failed = g_signal_connect(
      m_view, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) {
        static_cast<State*>(data)->failed = true;
        // FALSE lets WebKit's default handling of the failure go on.
        return FALSE;
      }),
      &state);
  webkit_web_view_load_uri(m_view, uri.c_str());
  run_until([&] { return state.finished; }, kPatience);
  // Both handlers point at the stack State, so they are disconnected before it goes away.
  g_signal_handler_disconnect(m_view, changed);
  g_signal_handler_disconnect(m_view, failed);
  return state.finished && !state.failed;
}

std::string PageView::eval(const std::string& expression) {
  struct State {
    bool done = false;
    std::string result;
  } state;
  // The expression is wrapped twice in parentheses, so "a, b" stays one argument and yields b. A
  // value JSON.stringify cannot render, such as undefined or a function, becomes the text
  // undefined; a string "x" comes back as "\"x\"", a count as "5".
  const std::string script = "(() => { const v = JSON.stringify((" + expression +
                             ")); return v === undefined ? 'undefined' : v; })()";
  webkit_web_view_evaluate_javascript(
      m_view, script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* state = static_cast<State*>(data);
        g_autoptr(GError) error = nullptr;
        g_autoptr(JSCValue) value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          g_autofree char* text = jsc_value_to_string(value);
          state->result = text ? text : "";
        } else {
          // A thrown exception becomes "<error: message>" text, so a comparison fails and shows
          // it.
          state->result = std::string("<error: ") + (error ? error->message : "?") + ">";
        }
        state->done = true;
      },
      &state);
  if (!run_until([&] { return state.done; }, kPatience)) return "<timeout>";
  return state.result;
}

void PageView::run_script(const std::string& text) {
  bool done = false;
  webkit_web_view_evaluate_javascript(
      m_view, text.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Only releases the result; tests read a script's effects through eval.
        g_autoptr(JSCValue) value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        *static_cast<bool*>(data) = true;
      },
      &done);
  run_until([&] { return done; }, kPatience);
}

bool PageView::wait_for(const std::string& expression, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // !! turns any value into true or false, so only a truthy expression gives "true"; an expression
  // that throws keeps polling until the deadline. The 20 ms of main loop between polls lets timers
  // and loads advance.
  while (eval("!!(" + expression + ")") != "true") {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    run_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string PageView::uri() const {
  const char* uri = webkit_web_view_get_uri(m_view);
  // Empty while the view has no URI yet.
  return uri ? uri : "";
}

Rgba PageView::snapshot(const std::string& png_path) {
  struct State {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } state;
  webkit_web_view_get_snapshot(
      m_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* state = static_cast<State*>(data);
        state->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        state->done = true;
      },
      &state);
  run_until([&] { return state.done; }, kPatience);
  Rgba image;
  // A failed snapshot returns a 0 by 0 image and writes no file.
  if (!state.surface) return image;
  // Flushes pending drawing before the raw data is read.
  cairo_surface_flush(state.surface);
  cairo_surface_write_to_png(state.surface, png_path.c_str());
  image.width = cairo_image_surface_get_width(state.surface);
  image.height = cairo_image_surface_get_height(state.surface);
  const int stride = cairo_image_surface_get_stride(state.surface);
  const unsigned char* data = cairo_image_surface_get_data(state.surface);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t argb = 0;
      // Cairo stores each ARGB32 pixel as a native-endian 32-bit word, so copying it into a uint32
      // and shifting reads the channels whatever the byte order.
      std::memcpy(&argb, data + y * stride + x * 4, 4);
      const std::uint8_t a = argb >> 24;
      // Undo cairo's premultiplication; the page backgrounds are opaque, so this is exact there.
      auto channel = [&](int shift) {
        const unsigned v = (argb >> shift) & 0xff;
        // Rounds to nearest: a = 128, v = 64 gives (64 * 255 + 64) / 128 = 128; a fully
        // transparent pixel gives 0.
        return static_cast<std::uint8_t>(a ? (v * 255 + a / 2) / a : 0);
      };
      image.pixels.insert(image.pixels.end(), {channel(16), channel(8), channel(0), a});
    }
  // The finish call handed the surface to this function, so it is released after the copy.
  cairo_surface_destroy(state.surface);
  return image;
}

}  // namespace velmora::test
