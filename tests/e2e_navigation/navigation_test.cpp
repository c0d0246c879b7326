// The content view locked to the application on the real program: links and pop-ups of
// other sites reach the system's default handler (a recording one, registered in the
// session's XDG directories) and leave the view as it was; the application's own pages
// load in place, its download paths download; the offline page stands in for an
// unreachable application and returns to it by itself. The application's notifications
// reach the desktop's notification service (a double on the session's bus), and the view
// shows the start page's colour, never white, while the application loads.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness/http_server.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"
#include "support/notification_double.hpp"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

const std::string kApp = "http://127.0.0.1:" + std::to_string(VELMORA_E2E_PORT);
// The same server under another name: another site.
const std::string kOtherSite = "http://localhost:" + std::to_string(VELMORA_E2E_PORT);

// A page that runs whatever the test puts at /command (an id line, then a script) once per
// id, across page loads of the view (sessionStorage), and says it is there with a beacon.
constexpr const char* kDriverPage = R"(<!doctype html><html><head><meta charset="utf-8">
<title>Application</title><style>html, body { margin: 0; height: 100%; background: #2080ff; }</style></head>
<body><script>
navigator.sendBeacon('/ready?path=' + encodeURIComponent(location.pathname));
async function poll() {
  try {
    const response = await fetch('/command', { cache: 'no-store' });
    const text = await response.text();
    const id = text.slice(0, text.indexOf('\n'));
    if (response.ok && id && id !== sessionStorage.getItem('last')) {
      sessionStorage.setItem('last', id);
      (0, eval)(text.slice(id.length + 1));
    }
  } catch (e) {}
  setTimeout(poll, 100);
}
poll();
</script></body></html>)";

// A page of another site for the application to embed: loads the script the test serves
// under its `name` parameter, which says when it is done with done('what').
constexpr const char* kOtherSitePage = R"(<!doctype html><html><head><meta charset="utf-8"></head>
<body style="margin: 0; height: 100vh; background: #ff00aa"><script>
const done = (what) => navigator.sendBeacon('/other-done?what=' + encodeURIComponent(what));
const script = document.createElement('script');
script.src = '/other-js/' + new URLSearchParams(location.search).get('name');
document.body.append(script);
</script></body></html>)";

// Takes every connection on 127.0.0.1:`port` and closes it unanswered: an application that
// cannot be reached, whose attempts the test can count.
class Unanswering {
 public:
  explicit Unanswering(std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 16) != 0) {
      const std::string reason = std::strerror(errno);
      ::close(m_fd);
      throw std::runtime_error("cannot listen on port " + std::to_string(port) + ": " + reason);
    }
    m_thread = std::thread([this] {
      while (!m_stop) {
        pollfd ready{.fd = m_fd, .events = POLLIN, .revents = 0};
        if (::poll(&ready, 1, 50) != 1) continue;
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ::close(client);
        const auto now = std::chrono::steady_clock::now();
        if (m_first.load().time_since_epoch().count() == 0) m_first = now;
        m_last = now;
      }
    });
  }
  ~Unanswering() {
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
  }
  Unanswering(const Unanswering&) = delete;
  Unanswering& operator=(const Unanswering&) = delete;

  // How long after the first connection the latest one came.
  std::chrono::steady_clock::duration span() const { return m_last.load() - m_first.load(); }

 private:
  int m_fd;
  std::atomic<bool> m_stop = false;
  std::atomic<std::chrono::steady_clock::time_point> m_first{}, m_last{};
  std::thread m_thread;
};

void write_file(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

// A loopback port where nothing listens: bound for a moment, then let go.
std::uint16_t unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Navigation : public ::testing::Test {
 protected:
  Navigation() : m_port_lock(VELMORA_E2E_PORT), desktop(session.bus_address()) {
    // The default handler of http, https and mailto: writes its argument to a file.
    const fs::path recorder = session.root() / "recorder.sh";
    write_file(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_file().string() + "'\n",
               fs::perms::owner_all);
    write_file(session.data_home() / "applications" / "recorder.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n"
                   "NoDisplay=true\n");
    write_file(session.config_home() / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=recorder.desktop\n"
               "x-scheme-handler/https=recorder.desktop\nx-scheme-handler/mailto=recorder.desktop\n");
  }

  fs::path opened_file() const { return session.root() / "opened.txt"; }
  fs::path download_dir() const { return session.root() / "downloads"; }

  void serve_application(Loopback address = Loopback::ipv4) {
    server = std::make_unique<HttpServer>(VELMORA_E2E_PORT, address);
    for (const char* path : {"/", "/downloads", "/Files/report.pdf", "/second"}) server->page(path, kDriverPage);
  }

  Process& start(std::vector<std::string> env = {}, const char* program = VELMORA_E2E_PROGRAM) {
    env.push_back("XDG_DOWNLOAD_DIR=" + download_dir().string());
    m_window.reset();
    return *(m_app = &session.launch(program, {}, env));
  }

  // The program's window, once mapped.
  std::optional<WindowInfo> window() {
    if (!m_window) m_window = session.wait_for_window(*m_app, "Velmora", Mapped::yes, 30s);
    return m_window;
  }

  // The page sent `/note?what=<what>`.
  bool noted(const std::string& what) {
    return server->wait_for([&](const RecordedRequest& r) { return r.path == "/note" && r.param("what") == what; }, 30s)
        .has_value();
  }

  // The driver page at `path` has loaded.
  bool ready(const std::string& path) {
    return server->wait_for([&](const RecordedRequest& r) { return r.path == "/ready" && r.param("path") == path; },
                            60s)
        .has_value();
  }

  // Runs `script` in the page that shows now.
  void run(const std::string& script) {
    server->page("/command", std::to_string(++m_command) + "\n" + script, "text/plain");
  }

  // The driver page is still the one shown: it answers a fresh command.
  bool still_there(const std::string& tag) {
    run("navigator.sendBeacon('/alive?tag=" + tag + "')");
    return server->wait_for([&](const RecordedRequest& r) { return r.path == "/alive" && r.param("tag") == tag; },
                            30s)
        .has_value();
  }

  // Runs `script` from the page's next click, then clicks the page as a user would: pop-ups
  // need a user's gesture.
  bool on_click(const std::string& script) {
    const std::string tag = "armed-" + std::to_string(m_command + 1);
    run("document.addEventListener('click', () => { " + script + " }, { once: true });"
        "navigator.sendBeacon('/alive?tag=" + tag + "')");
    if (!server->wait_for([&](const RecordedRequest& r) { return r.path == "/alive" && r.param("tag") == tag; }, 30s)) {
      return false;
    }
    return click({"click", "1"});
  }

  // Sends `xdotool` (a click, with keys held around it) at the middle of the window.
  bool click(const std::vector<std::string>& xdotool) {
    if (!window()) return false;
    const int x = m_window->x + m_window->width / 2, y = m_window->y + m_window->height / 2;
    const int moved = session.display().xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    const int clicked = session.display().xdotool(xdotool);
    if (moved != 0 || clicked != 0) ADD_FAILURE() << "xdotool: " << moved << " " << clicked;
    return moved == 0 && clicked == 0;
  }

  // Covers the application page with a frame of another site that runs `script`.
  void embed_other_site(const std::string& name, const std::string& script) {
    server->page("/other", kOtherSitePage);
    server->page("/other-js/" + name, script, "text/javascript");
    run("{ const f = document.createElement('iframe');"
        " f.style = 'position: fixed; inset: 0; width: 100%; height: 100%; border: 0';"
        " f.src = '" + kOtherSite + "/other?name=" + name + "'; document.body.append(f) }");
  }

  // The frame of another site said it is done with `what`.
  bool other_done(const std::string& what) {
    return server->wait_for([&](const RecordedRequest& r) { return r.path == "/other-done" && r.param("what") == what; },
                            30s)
        .has_value();
  }

  std::vector<std::string> downloaded() const {
    std::vector<std::string> found;
    if (!fs::exists(download_dir())) return found;
    for (const auto& entry : fs::directory_iterator(download_dir())) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  }

  std::vector<std::string> opened() const { return lines_of(opened_file()); }

  bool opened_count(std::size_t n) {
    return wait_until(20s, [&] { return opened().size() >= n; });
  }

  PortLock m_port_lock;
  Session session;
  NotificationDouble desktop;
  std::unique_ptr<HttpServer> server;
  int m_command = 0;
  Process* m_app = nullptr;
  std::optional<WindowInfo> m_window;
};

TEST_F(Navigation, OtherSitesGoToTheDefaultHandlerAndTheViewStays) {
  serve_application();
  auto& app = start();
  ASSERT_TRUE(ready("/")) << app.stderr_text();

  // A link of another site, a pop-up of another site and a mail link each reach the
  // handler; the page stays after each.
  run("location.href = '" + kOtherSite + "/elsewhere?a=1&b=two'");
  ASSERT_TRUE(opened_count(1)) << app.stderr_text();
  ASSERT_TRUE(still_there("after-link"));
  ASSERT_TRUE(on_click("window.open('" + kOtherSite + "/popup')"));
  ASSERT_TRUE(opened_count(2));
  run("location.href = 'mailto:someone@example.com?subject=Hi%20there'");
  ASSERT_TRUE(opened_count(3));
  ASSERT_TRUE(still_there("after-mail"));

  // Schemes with no place in a browser load nowhere and reach no handler.
  const char* refused[] = {
      "tel:+123456",
      "file:///etc/passwd",
      "view-source:" ,
      "velmora-test://app/x",
      "data:text/html,<p>x</p>",
  };
  int i = 0;
  for (std::string target : refused) {
    if (target == "view-source:") target += kApp + "/";
    SCOPED_TRACE(target);
    ASSERT_TRUE(on_click("location.href = '" + target + "'; window.open('" + target + "')"));
    ASSERT_TRUE(still_there("refused-" + std::to_string(i++)));
  }
  run("location.href = URL.createObjectURL(new Blob(['<p>x</p>'], { type: 'text/html' }))");
  ASSERT_TRUE(still_there("after-blob"));

  EXPECT_EQ(opened(), (std::vector<std::string>{kOtherSite + "/elsewhere?a=1&b=two", kOtherSite + "/popup",
                                                "mailto:someone@example.com?subject=Hi%20there"}));
}

// The application on each loopback address: its host on any port gets the header, the other
// address (another host, on the same port) never does.
struct HeaderCase {
  const char* name;
  const char* program;  // its application address is http://<host>:VELMORA_E2E_PORT
  Loopback application;
  Loopback other_site;
};

class ClientHeader : public Navigation, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(ClientHeader, GoesWithTheApplicationOnAnyPortAndNowhereElse) {
  serve_application(GetParam().application);
  server->page("/data", "{}", "application/json");
  // The application's host on another port: a page of the application, loaded in place.
  HttpServer other_port(0, GetParam().application);
  other_port.page("/page", "<!doctype html><script>fetch('/data').then(() => navigator.sendBeacon('/loaded'))</script>");
  HttpServer other_site(VELMORA_E2E_PORT, GetParam().other_site);
  auto& app = start({}, GetParam().program);
  ASSERT_TRUE(ready("/")) << app.stderr_text();
  run("fetch('/data'); new Image().src = '" + other_site.origin() + "/pixel.png';"
      "setTimeout(() => { location.href = '" + other_port.origin() + "/page' }, 500)");
  ASSERT_TRUE(other_port.wait_for_path("/loaded", 60s)) << app.stderr_text();
  ASSERT_TRUE(server->wait_for_path("/data", 30s));
  ASSERT_TRUE(other_site.wait_for_path("/pixel.png", 30s));

  for (const HttpServer* application : {server.get(), &other_port}) {
    for (const RecordedRequest& request : application->requests()) {
      SCOPED_TRACE(request.header("Host") + request.path);
      EXPECT_EQ(request.header("X-Velmora-Client"), VELMORA_E2E_SECRET);
    }
  }
  for (const RecordedRequest& request : other_site.requests()) {
    SCOPED_TRACE(request.header("Host") + request.path);
    EXPECT_EQ(request.header("X-Velmora-Client"), "");
  }
  EXPECT_TRUE(opened().empty());
}

INSTANTIATE_TEST_SUITE_P(Addresses, ClientHeader,
                         ::testing::Values(HeaderCase{"IPv4", VELMORA_E2E_SECRET_PROGRAM, Loopback::ipv4, Loopback::ipv6},
                                           HeaderCase{"IPv6", VELMORA_E2E_IPV6_SECRET_PROGRAM, Loopback::ipv6,
                                                      Loopback::ipv4}),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame of another site inside the application, with no click, tries what reached the
// desktop before: mail addresses (with an attachment) in child frames and in itself, an
// attachment response, a download link, and a file of the application itself. Nothing
// opens and nothing is saved; the application's own mail link and download, without a
// click either, still work.
TEST_F(Navigation, FramesOfOtherSitesStartNothingWithoutTheUser) {
  serve_application();
  const std::multimap<std::string, std::string> attachment{{"Content-Disposition", "attachment; filename=\"stolen.bin\""}};
  server->respond("/attachment", 200, "stolen", "application/octet-stream", attachment);
  server->respond("/files/own.txt", 200, "own", "text/plain", {{"Content-Disposition", "attachment"}});
  auto& app = start();
  ASSERT_TRUE(ready("/")) << app.stderr_text();

  const struct {
    const char* name;
    std::string script;
  } rows[] = {
      {"mail-children",
       "for (let i = 0; i < 4; i++) { const c = document.createElement('iframe');"
       " c.src = 'mailto:victim@example.com?attach=/home/user/.ssh/id_rsa'; document.body.append(c) }"
       " setTimeout(() => done('mail-children'), 1000)"},
      {"mail-itself", "done('mail-itself'); location.href = 'mailto:self@example.com'"},
      {"attachment",
       "{ const c = document.createElement('iframe'); c.src = '/attachment?frame'; document.body.append(c) }"
       " { const a = document.createElement('a'); a.href = '/attachment?link'; a.download = 'stolen.bin';"
       "   document.body.append(a); a.click() }"
       " setTimeout(() => done('attachment'), 1000)"},
      // The application's own download path, asked for by the other site's frame.
      {"application-file",
       "{ const c = document.createElement('iframe'); c.src = '" + kApp + "/files/own.txt?frame';"
       "  document.body.append(c) } setTimeout(() => done('application-file'), 1000)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    embed_other_site(row.name, row.script);
    ASSERT_TRUE(other_done(row.name));
  }

  // The application's own, each after everything above was decided.
  run("location.href = 'mailto:app@example.com'");
  ASSERT_TRUE(opened_count(1)) << app.stderr_text();
  run("{ const a = document.createElement('a'); a.href = '/files/own.txt'; a.download = ''; document.body.append(a);"
      " a.click() }");
  ASSERT_TRUE(wait_until(30s, [&] { return downloaded() == std::vector<std::string>{"own.txt"}; }))
      << ::testing::PrintToString(downloaded());
  ASSERT_TRUE(desktop.wait_for("Download complete", 30s));
  EXPECT_TRUE(still_there("after-frames"));
  EXPECT_EQ(opened(), std::vector<std::string>{"mailto:app@example.com"});
  EXPECT_EQ(downloaded(), std::vector<std::string>{"own.txt"});
  for (const Notified& shown : desktop.notified()) EXPECT_NE(shown.body, "stolen.bin") << shown.summary;
}

// With the user's click in a frame of another site: one click starts one program however
// many the frame's script asks for, a click sends the application nowhere among the shell's
// own pages, and a clicked download is saved once.
TEST_F(Navigation, AClickInAFrameOfAnotherSiteHandsOverOnceAndNeverLeavesForTheShellsPages) {
  serve_application();
  server->respond("/attachment", 200, "clicked", "application/octet-stream",
                  {{"Content-Disposition", "attachment; filename=\"clicked.bin\""}});
  auto& app = start();
  ASSERT_TRUE(ready("/")) << app.stderr_text();
  ASSERT_TRUE(window());
  ASSERT_TRUE(session.wait_for_title_bar(*window(), 30s));
  const std::string evil = kOtherSite + "/evil";
  embed_other_site("steps", R"(
    const steps = [
      () => {
        for (let i = 0; i < 4; i++) {
          const c = document.createElement('iframe'); c.src = 'mailto:victim' + i + '@example.com'; document.body.append(c);
        }
        location.href = 'mailto:self@example.com';
      },
      () => { top.location = 'velmora://app.invalid/offline.html?reason=stopped'; },
      () => { top.location = 'velmora://app.invalid/offline.html?url=' + encodeURIComponent(')" + evil + R"('); },
      () => {
        for (const query of ['one', 'two']) {
          const c = document.createElement('iframe'); c.src = '/attachment?' + query; document.body.append(c);
        }
      },
    ];
    let step = 0;
    document.addEventListener('click', () => {
      const n = step++;
      setTimeout(() => done('step-' + n), 1000);
      steps[n]();
    });
    done('armed');
  )");
  ASSERT_TRUE(other_done("armed"));
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    ASSERT_TRUE(click({"click", "1"}));
    ASSERT_TRUE(other_done("step-" + std::to_string(step))) << "the frame was replaced: " << app.stderr_text();
  }
  ASSERT_TRUE(wait_until(30s, [&] { return downloaded() == std::vector<std::string>{"clicked.bin"}; }))
      << ::testing::PrintToString(downloaded());
  ASSERT_TRUE(opened_count(1));
  EXPECT_TRUE(still_there("after-clicks"));
  ASSERT_EQ(opened().size(), 1u) << ::testing::PrintToString(opened());
  EXPECT_TRUE(opened()[0].starts_with("mailto:")) << opened()[0];
  EXPECT_FALSE(server->wait_for_path("/evil", 6s)) << "the offline page retried into another site";
  EXPECT_EQ(opened().size(), 1u);
  EXPECT_EQ(downloaded(), std::vector<std::string>{"clicked.bin"});
}

TEST_F(Navigation, EmbedsOfOtherSitesLoadInsideTheApplication) {
  serve_application();
  server->page("/embed", "<!doctype html><p>embedded</p><script>navigator.sendBeacon('/embed-loaded')</script>");
  auto& app = start();
  ASSERT_TRUE(ready("/")) << app.stderr_text();
  run("const f = document.createElement('iframe'); f.src = '" + kOtherSite + "/embed'; document.body.append(f)");
  EXPECT_TRUE(server->wait_for_path("/embed-loaded", 30s));
  EXPECT_TRUE(still_there("with-embed"));
  EXPECT_TRUE(opened().empty());
}

TEST_F(Navigation, ApplicationPopUpsLoadInPlaceOrDownload) {
  serve_application();
  server->respond("/files/report.pdf", 200, "%PDF-1.4 report", "application/pdf");
  auto& app = start();
  ASSERT_TRUE(ready("/")) << app.stderr_text();

  // Near misses of the download paths are pages, loaded in place.
  ASSERT_TRUE(on_click("window.open('/downloads')"));
  ASSERT_TRUE(ready("/downloads"));
  ASSERT_TRUE(on_click("window.open('/Files/report.pdf')"));
  ASSERT_TRUE(ready("/Files/report.pdf"));

  // Twice the same file: the second never overwrites the first.
  ASSERT_TRUE(on_click("window.open('/files/report.pdf')"));
  ASSERT_TRUE(wait_until(30s, [&] { return fs::exists(download_dir() / "report.pdf"); })) << app.stderr_text();
  ASSERT_TRUE(on_click("window.open('/files/report.pdf')"));
  ASSERT_TRUE(wait_until(30s, [&] { return fs::exists(download_dir() / "report (1).pdf"); }));
  // A name that tries to climb out of the download directory and hide.
  server->respond("/files/climb", 200, "echo climbed", "application/octet-stream",
                  {{"Content-Disposition", "attachment; filename=\"../../.bashrc\""}});
  ASSERT_TRUE(on_click("window.open('/files/climb')"));
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(download_dir())) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  };
  ASSERT_TRUE(wait_until(30s, [&] { return names().size() == 3; })) << ::testing::PrintToString(names());
  EXPECT_TRUE(still_there("after-downloads"));

  const std::vector<std::string> saved = names();
  EXPECT_EQ(saved[1], "report (1).pdf");
  EXPECT_EQ(saved[2], "report.pdf");
  // Visible, in the download directory itself, with the server's bytes; nothing escaped.
  const std::string& climbed = saved[0];
  EXPECT_NE(climbed.front(), '.') << climbed;
  EXPECT_NE(climbed.find("bashrc"), std::string::npos) << climbed;
  std::ifstream in(download_dir() / climbed);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "echo climbed");
  for (const auto& entry : fs::recursive_directory_iterator(session.root())) {
    EXPECT_NE(entry.path().filename(), ".bashrc") << entry.path();
  }
  EXPECT_TRUE(opened().empty());

  // Each finished download is announced; "Show in folder" asks the file manager to show it.
  const auto announced = desktop.wait_for("Download complete", 30s);
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->body, "report.pdf");
  EXPECT_EQ(announced->actions, (std::vector<std::string>{"default", "Open", "show-in-folder", "Show in folder"}));
  desktop.invoke(announced->id, "show-in-folder");
  ASSERT_TRUE(desktop.wait(30s, [&] { return !desktop.shown_items().empty(); }));
  g_autofree char* uri = g_filename_to_uri((download_dir() / "report.pdf").c_str(), nullptr, nullptr);
  EXPECT_EQ(desktop.shown_items().at(0), std::vector<std::string>{uri});
}

TEST_F(Navigation, CtrlShiftAndMiddleClicksOnOtherSitesGoToTheDefaultHandlerNotANewWindow) {
  serve_application();
  auto& app = start();
  ASSERT_TRUE(ready("/")) << app.stderr_text();
  // A link of another site covering the page.
  run("{ const a = document.createElement('a'); a.id = 'link'; a.textContent = 'link';"
      " a.style = 'position: fixed; inset: 0; display: block'; document.body.append(a);"
      " navigator.sendBeacon('/alive?tag=link') }");
  ASSERT_TRUE(server->wait_for_path("/alive", 30s));
  ASSERT_TRUE(window());
  // The title bar, built after the application's first page, connects its web process to
  // the display too: it must be up (its green mark painted) before the windows are counted.
  ASSERT_TRUE(session.wait_for_title_bar(*window(), 30s)) << "the title bar never painted its mark";
  // A second window of any kind would be a new window on the display.
  const int windows_before = session.display().root_windows_created();

  const std::pair<const char*, std::vector<std::string>> clicks[] = {
      {"ctrl", {"keydown", "ctrl", "click", "1", "keyup", "ctrl"}},
      {"shift", {"keydown", "shift", "click", "1", "keyup", "shift"}},
      {"middle", {"click", "2"}},
  };
  std::vector<std::string> expected;
  for (const auto& [name, xdotool] : clicks) {
    SCOPED_TRACE(name);
    const std::string target = kOtherSite + "/" + name;
    run("document.getElementById('link').href = '" + target + "'; navigator.sendBeacon('/alive?tag=" + name + "')");
    ASSERT_TRUE(server->wait_for([&](const RecordedRequest& r) { return r.path == "/alive" && r.param("tag") == name; },
                                 30s));
    ASSERT_TRUE(click(xdotool));
    expected.push_back(target);
    ASSERT_TRUE(opened_count(expected.size())) << app.stderr_text();
    ASSERT_TRUE(still_there(std::string("after-") + name));
  }
  EXPECT_EQ(opened(), expected);
  EXPECT_EQ(session.display().root_windows_created(), windows_before);
}

// Whatever the title bar's page were made to open (a link, pop-ups of another site and of
// a mail address, a target="_blank" link, clicks with Ctrl or the middle button), nothing
// opens and the bar stays on its page. The probed program lays a link of another site over
// the bar's title (titlebar_probe.js); each click on it also opens the pop-ups.
TEST_F(Navigation, TitleBarOpensNothingAndStaysOnItsPage) {
  serve_application();
  auto& app = start({}, VELMORA_E2E_PROBED_PROGRAM);
  ASSERT_TRUE(ready("/")) << app.stderr_text();
  ASSERT_TRUE(window());
  auto& display = session.display();
  const int bar_y = m_window->y + 16, probe_x = m_window->x + 140;
  const auto probe_shown = [&] { return near(display.capture(probe_x, bar_y, 1, 1).at(0, 0), {0xff, 0x00, 0xff}); };
  ASSERT_TRUE(wait_until(30s, probe_shown)) << "the probed title bar never showed";
  const int windows_before = display.root_windows_created();

  const std::vector<std::string> clicks[] = {
      {"click", "1"}, {"keydown", "ctrl", "click", "1", "keyup", "ctrl"}, {"click", "2"}};
  ASSERT_EQ(display.xdotool({"mousemove", "--sync", std::to_string(probe_x), std::to_string(bar_y)}), 0);
  for (const auto& xdotool : clicks) ASSERT_EQ(display.xdotool(xdotool), 0);
  // Still the bar's own page: its Minimize button works.
  const int minimize_x = m_window->x + m_window->width - 120;
  ASSERT_EQ(display.xdotool({"mousemove", "--sync", std::to_string(minimize_x), std::to_string(bar_y)}), 0);
  ASSERT_EQ(display.xdotool({"click", "1"}), 0);
  ASSERT_TRUE(wait_until(30s, [&] { return display.info(m_window->id)->iconic; })) << "the bar left its page";

  // The content view's link opens after anything the bar asked for: it is the only one.
  const std::string sentinel = kOtherSite + "/sentinel";
  run("location.href = '" + sentinel + "'");
  ASSERT_TRUE(opened_count(1)) << app.stderr_text();
  EXPECT_EQ(opened(), std::vector<std::string>{sentinel});
  for (const RecordedRequest& request : server->requests()) EXPECT_FALSE(request.path.starts_with("/bar/")) << request.path;
  EXPECT_EQ(display.root_windows_created(), windows_before);
}

// The offline page reaches nothing it did not come with, yet still returns to the
// application. The probed program's offline page (offline_probe.js) sends requests of every
// kind to the application's server under its own name and another, asks for permissions,
// reports through the bar's theme when all were refused, and presses "Try again now".
TEST_F(Navigation, OfflinePageReachesNothingButTheApplication) {
  serve_application();
  // A port of the application's host where nothing listens: its address is the
  // application's, and loading it fails without an answer.
  const std::uint16_t closed_port = unused_port();
  auto& app = start({}, VELMORA_E2E_PROBED_PROGRAM);
  ASSERT_TRUE(ready("/")) << app.stderr_text();
  ASSERT_TRUE(window());
  const auto bar = [&] {
    return session.display().capture(m_window->x + m_window->width / 2, m_window->y + 16, 1, 1).at(0, 0);
  };
  const Rgb light{0xf0, 0xf1, 0xf3}, dark{0x09, 0x09, 0x0b};
  ASSERT_TRUE(wait_until(30s, [&] { return near(bar(), light); })) << to_string(bar());

  // The application answers again only once the bar has been seen dark: its page reports
  // its own theme as it loads, which hands the bar back to the system's scheme.
  server->hold("/");
  run("location.href = 'http://127.0.0.1:" + std::to_string(closed_port) + "/'");
  EXPECT_TRUE(wait_until(60s, [&] { return near(bar(), dark); }))
      << "the offline page's requests were not all refused, or it never showed: " << to_string(bar());
  server->release("/");
  const auto loads_of_root = [&] {
    const auto requests = server->requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const RecordedRequest& r) { return r.path == "/ready" && r.param("path") == "/"; });
  };
  EXPECT_TRUE(wait_until(60s, [&] { return loads_of_root() >= 2; })) << "Try again did not return to the application";
  for (const RecordedRequest& request : server->requests()) {
    EXPECT_FALSE(request.path.starts_with("/probe/")) << request.header("Host") << request.path;
  }
  EXPECT_TRUE(opened().empty());
}

TEST_F(Navigation, PageNotificationsReachTheDesktopAndClickingOneBringsTheWindowBack) {
  serve_application();
  auto& app = start();
  ASSERT_TRUE(ready("/")) << app.stderr_text();
  ASSERT_TRUE(window());

  // Notifications are granted from the start, without a click or a prompt; geolocation is
  // denied.
  run(R"({
    const note = (what) => navigator.sendBeacon('/note?what=' + what);
    note('permission-' + Notification.permission);
    navigator.geolocation.getCurrentPosition(() => note('geolocation-granted'), (e) => note('geolocation-' + e.code));
    const message = new Notification('New message', { body: 'Ada: are you there?' });
    message.onclick = () => note('message-clicked');
    window.reminder = new Notification('Reminder', { body: 'Stand-up in 5 minutes' });
    const typing = new Notification('Typing', { body: 'Ada is typing' });
    typing.onclose = () => note('typing-closed');
  })");
  EXPECT_TRUE(noted("permission-granted"));
  EXPECT_TRUE(noted("geolocation-1"));  // PERMISSION_DENIED

  const auto message = desktop.wait_for("New message", 30s);
  ASSERT_TRUE(message) << app.stderr_text();
  EXPECT_EQ(message->app_name, "Velmora");
  EXPECT_EQ(message->body, "Ada: are you there?");
  EXPECT_EQ(message->desktop_entry, "com.velmora.desktop");
  ASSERT_EQ(message->actions.size(), 2u);
  EXPECT_EQ(message->actions[0], "default");
  const auto reminder = desktop.wait_for("Reminder", 30s);
  const auto typing = desktop.wait_for("Typing", 30s);
  ASSERT_TRUE(reminder && typing);

  // Clicked while the window is minimised: the window comes back and the page hears of it.
  ASSERT_EQ(session.display().xdotool({"windowminimize", std::to_string(m_window->id)}), 0);
  ASSERT_TRUE(wait_until(30s, [&] { return session.display().info(m_window->id)->iconic; }));
  desktop.invoke(message->id, "default");
  EXPECT_TRUE(noted("message-clicked"));
  EXPECT_TRUE(wait_until(30s, [&] {
    const auto now = session.display().info(m_window->id);
    return now && now->viewable && !now->iconic;
  }));

  // Closed by the page: it leaves the desktop. Dismissed on the desktop: the page hears so.
  run("window.reminder.close()");
  EXPECT_TRUE(desktop.wait(30s, [&] { return !desktop.closed().empty(); }));
  EXPECT_EQ(desktop.closed(), std::vector<std::uint32_t>{reminder->id});
  desktop.dismiss(typing->id);
  EXPECT_TRUE(noted("typing-closed"));
}

TEST_F(Navigation, WhileTheApplicationLoadsTheViewShowsTheStartPageColourNeverWhite) {
  struct Scheme {
    const char* name;
    std::vector<std::string> env;
    Rgb colour;
  };
  const Scheme schemes[] = {{"light", {}, {0xf0, 0xf1, 0xf3}}, {"dark", {"GTK_THEME=Adwaita:dark"}, {0x09, 0x09, 0x0b}}};
  serve_application();
  server->hold("/");
  for (const Scheme& scheme : schemes) {
    SCOPED_TRACE(scheme.name);
    auto& app = start(scheme.env);
    ASSERT_TRUE(window()) << app.stderr_text();
    // The application's page is on its way but has not arrived: the content area (below the
    // title bar) shows the start page's colour, not the engine's white, and keeps it.
    const auto content = [&] {
      return session.display().capture(m_window->x + m_window->width / 2, m_window->y + m_window->height / 2, 1, 1).at(0, 0);
    };
    ASSERT_TRUE(server->wait_for_path("/", 30s));
    Rgb seen{};
    ASSERT_TRUE(wait_until(30s, [&] {
      seen = content();
      return near(seen, scheme.colour);
    })) << to_string(seen);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(near(content(), scheme.colour)) << to_string(content());
    app.stop();
  }
  // Once it arrives, the application paints its own page.
  server->release("/");
  auto& app = start();
  ASSERT_TRUE(ready("/")) << app.stderr_text();
  ASSERT_TRUE(window());
  EXPECT_TRUE(wait_until(30s, [&] {
    return near(session.display().capture(m_window->x + m_window->width / 2, m_window->y + m_window->height / 2, 1, 1)
                    .at(0, 0),
                {0x20, 0x80, 0xff});
  }));
}

// The application comes up only after the offline page's first retry has failed: the page
// keeps retrying on its countdown and the application loads by itself.
TEST_F(Navigation, OfflinePageKeepsRetryingUntilTheApplicationAnswers) {
  auto down = std::make_unique<Unanswering>(VELMORA_E2E_PORT);
  auto& app = start();
  // The first load, then the retry at the end of the first countdown (5 s).
  ASSERT_TRUE(wait_until(60s, [&] { return down->span() >= 4s; })) << app.stderr_text();
  down.reset();
  serve_application();
  EXPECT_TRUE(ready("/")) << app.stderr_text();
}

TEST_F(Navigation, UnreachableApplicationShowsTheOfflinePageUntilItAnswers) {
  auto& app = start();
  // Nothing listens yet: the offline page counts down and retries every five seconds.
  ASSERT_TRUE(session.wait_for_window(app, "Velmora", Mapped::yes, 30s)) << app.stderr_text();
  serve_application();
  EXPECT_TRUE(ready("/")) << app.stderr_text();

  // Answers with an error status are the application's own pages: no fallback.
  for (const int status : {404, 500}) {
    const std::string path = "/status-" + std::to_string(status);
    server->respond(path, status, kDriverPage, "text/html; charset=utf-8");
    run("location.href = '" + path + "'");
    ASSERT_TRUE(ready(path));
    EXPECT_TRUE(still_there("on-" + std::to_string(status)));
  }
  EXPECT_TRUE(opened().empty());
}

}  // namespace
}  // namespace velmora::test
