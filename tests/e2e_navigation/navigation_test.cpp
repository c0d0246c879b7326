// The content view locked to the application on the real program: links and pop-ups of
// other sites reach the system's default handler (a recording one, registered in the
// session's XDG directories) and leave the view as it was; the application's own pages
// load in place, its download paths download; the offline page stands in for an
// unreachable application and returns to it by itself.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/http_server.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"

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

void write_file(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Navigation : public ::testing::Test {
 protected:
  Navigation() : m_port_lock(VELMORA_E2E_PORT) {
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

  void serve_application() {
    server = std::make_unique<HttpServer>(VELMORA_E2E_PORT);
    for (const char* path : {"/", "/downloads", "/Files/report.pdf", "/second"}) server->page(path, kDriverPage);
  }

  Process& start() {
    return *(m_app = &session.launch(VELMORA_E2E_PROGRAM, {}, {"XDG_DOWNLOAD_DIR=" + download_dir().string()}));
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
    if (!m_window) m_window = session.wait_for_window(*m_app, "Velmora", Mapped::yes, 30s);
    if (!m_window) return false;
    const int x = m_window->x + m_window->width / 2, y = m_window->y + m_window->height / 2;
    const int moved = session.display().xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    const int clicked = session.display().xdotool({"click", "1"});
    if (moved != 0 || clicked != 0) ADD_FAILURE() << "xdotool: " << moved << " " << clicked;
    return moved == 0 && clicked == 0;
  }

  std::vector<std::string> opened() const { return lines_of(opened_file()); }

  bool opened_count(std::size_t n) {
    return wait_until(20s, [&] { return opened().size() >= n; });
  }

  PortLock m_port_lock;
  Session session;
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
  EXPECT_TRUE(still_there("after-downloads"));

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(download_dir())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"report (1).pdf", "report.pdf"}));
  EXPECT_TRUE(opened().empty());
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
