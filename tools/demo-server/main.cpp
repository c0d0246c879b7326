// velmora-demo-server [--port N]: a small chat application for trying the desktop shell
// locally. It listens on 127.0.0.1 only (port 8917 unless told; 0 picks a free one),
// prints "listening on <origin>" once ready, then one line per request.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <pthread.h>

#include <httplib.h>

namespace velmora::demo {

extern const std::string_view kAppPage;

namespace {

constexpr int kDefaultPort = 8917;
constexpr const char* kHost = "127.0.0.1";

constexpr const char* kPopupPage = R"html(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Velmora Demo window</title>
<style>
  :root { color-scheme: light dark; }
  body { margin: 0; min-height: 100vh; display: grid; place-items: center;
         font: 14px/20px Inter, system-ui, sans-serif; background: Canvas; color: CanvasText; }
  button { font: inherit; padding: 8px 16px; border-radius: 999px; border: 0; }
</style></head>
<body><main><p>A window opened by the application on its own origin.</p>
<button type="button" onclick="window.close()">Close</button></main></body></html>
)html";

constexpr const char* kNotes =
    "Velmora demo notes\n"
    "==================\n"
    "This file is served with Content-Disposition: attachment, so the desktop shell\n"
    "saves it as a download instead of showing it.\n";

std::optional<int> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port > 65535) return std::nullopt;
  return port;
}

// Request data goes to a terminal: control characters could rewrite earlier lines.
std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) out += (c < 0x20 || c == 0x7f || c == '"') ? '?' : static_cast<char>(c);
  return out;
}

void log_request(const httplib::Request& request, const httplib::Response& response) {
  // The client header carries a secret: only whether it came is logged, never its value.
  const bool client_header = request.has_header("X-Velmora-Client");
  std::printf("%s %s %d ua=\"%s\" x-velmora-client=%s\n", printable(request.method).c_str(),
              printable(request.target.empty() ? request.path : request.target).c_str(),
              response.status, printable(request.get_header_value("User-Agent")).c_str(),
              client_header ? "present" : "absent");
  std::fflush(stdout);
}

void add_routes(httplib::Server& server) {
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kAppPage), "text/html; charset=utf-8");
  });
  server.Get("/popup", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(kPopupPage, "text/html; charset=utf-8");
  });
  server.Get("/files/velmora-demo-notes.txt", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Disposition", "attachment; filename=\"velmora-demo-notes.txt\"");
    response.set_content(kNotes, "text/plain; charset=utf-8");
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    response.set_content("Not found\n", "text/plain; charset=utf-8");
  });
  server.set_logger(log_request);
}

int usage(std::FILE* to, int status) {
  std::fprintf(to, "usage: velmora-demo-server [--port N]   (default %d; 0 picks a free port)\n",
               kDefaultPort);
  return status;
}

}  // namespace

int run(int argc, char** argv) {
  int port = kDefaultPort;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return usage(stdout, 0);
    if (arg == "--port" && i + 1 < argc) {
      const auto parsed = parse_port(argv[++i]);
      if (!parsed) {
        std::fprintf(stderr, "velmora-demo-server: not a port: %s\n", argv[i]);
        return 2;
      }
      port = *parsed;
      continue;
    }
    return usage(stderr, 2);
  }

  // SIGINT and SIGTERM are taken by a waiting thread that stops the server cleanly;
  // every thread started after this inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  httplib::Server server;
  add_routes(server);
  const bool bound = port == 0 ? (port = server.bind_to_any_port(kHost)) > 0 : server.bind_to_port(kHost, port);
  if (!bound) {
    std::fprintf(stderr, "velmora-demo-server: cannot listen on %s:%d\n", kHost, port);
    return 1;
  }
  std::atomic<bool> signalled{false};
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    signalled = true;
    server.stop();
  });
  std::printf("listening on http://%s:%d\n", kHost, port);
  std::fflush(stdout);
  server.listen_after_bind();
  // Wakes the stopper when the server ended for another reason.
  if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}

}  // namespace velmora::demo

int main(int argc, char** argv) { return velmora::demo::run(argc, argv); }
