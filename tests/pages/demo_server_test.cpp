// The demo application server, run as its real binary: what it serves, what it logs, and
// its page driving the whole page API through the bridge script.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include "pages/page_harness.hpp"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// velmora-demo-server --port 0, with its standard output collected line by line.
class DemoServer {
 public:
  // Forks and runs the demo binary with its standard output on a pipe, then waits up to five
  // seconds for its first line, "listening on " followed by the origin, and keeps that origin.
  DemoServer() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    m_pid = fork();
    if (m_pid == 0) {
      // In the child, standard output becomes the pipe's write end; both original descriptors are
      // then closed so the child holds no extra end.
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      const std::string binary = std::string(VELMORA_BINARY_DIR) + "/tools/velmora-demo-server";
      execl(binary.c_str(), binary.c_str(), "--port", "0", static_cast<char*>(nullptr));
      // Reached only if execl fails; the parent then sees no line and throws.
      _exit(127);
    }
    // The parent closes its write end so the reader sees end of file once the child exits; with it
    // open, the reader would block for good and the destructor's join would hang.
    close(fds[1]);
    m_reader = std::thread([this, fd = fds[0]] {
      std::string line;
      char c = 0;
      // Reads one byte at a time and appends each finished line under the mutex; a last piece with
      // no newline is never stored.
      while (read(fd, &c, 1) == 1) {
        if (c != '\n') {
          line += c;
          continue;
        }
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::exchange(line, {}));
      }
      close(fd);
    });
    // The result is not checked here; the prefix check below turns a timeout into an exception.
    run_until([&] { return !lines().empty(); }, 5s);
    const auto first = lines();
    const std::string prefix = "listening on ";
    if (first.empty() || first[0].rfind(prefix, 0) != 0) throw std::runtime_error("demo server did not start");
    m_origin = first[0].substr(prefix.size());
  }
  ~DemoServer() {
    // SIGTERM, then waitpid reaps the child; its exit closes the pipe, which ends the reader's
    // loop so join returns.
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_reader.join();
  }

  const std::string& origin() const { return m_origin; }
  // Returns a copy under the lock, since the reader thread appends at the same time.
  std::vector<std::string> lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }

 private:
  pid_t m_pid = -1;
  std::thread m_reader;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
  std::string m_origin;
};

TEST(DemoServer, ServesOnLoopbackAndLogsWithoutTheClientSecret) {
  DemoServer server;
  ASSERT_EQ(server.origin().rfind("http://127.0.0.1:", 0), 0u) << server.origin();
  httplib::Client client(server.origin());
  // A recognisable value in X-Velmora-Client lets the test check that the log never shows it.
  client.set_default_headers({{"User-Agent", "probe/1"}, {"X-Velmora-Client", "0123abcd-secret"}});

  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("velmoraDesktop"), std::string::npos);
  const auto file = client.Get("/files/velmora-demo-notes.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
  EXPECT_EQ(file->get_header_value("Content-Disposition").rfind("attachment", 0), 0u);
  const auto missing = client.Get("/nothing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  ASSERT_TRUE(run_until([&] { return server.lines().size() >= 4; }, 5s));
  const auto lines = server.lines();
  // Each log line holds method, path, status, the quoted User-Agent, and only whether
  // X-Velmora-Client was present.
  EXPECT_EQ(lines[1], R"(GET / 200 ua="probe/1" x-velmora-client=present)");
  EXPECT_EQ(lines[2], R"(GET /files/velmora-demo-notes.txt 200 ua="probe/1" x-velmora-client=present)");
  EXPECT_EQ(lines[3], R"(GET /nothing 404 ua="probe/1" x-velmora-client=present)");
  for (const auto& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;

  // A request without the header says so; control characters never reach the terminal.
  httplib::Client plain(server.origin());
  // The control character \x01 must come out as '?' in the log.
  plain.set_default_headers({{"User-Agent", "two\x01lines"}});
  ASSERT_TRUE(plain.Get("/"));
  ASSERT_TRUE(run_until([&] { return server.lines().size() >= 5; }, 5s));
  EXPECT_EQ(server.lines()[4], R"(GET / 200 ua="two?lines" x-velmora-client=absent)");
}

TEST(DemoServer, RefusesABadPort) {
  const std::string binary = std::string(VELMORA_BINARY_DIR) + "/tools/velmora-demo-server";
  // Out of range, negative, trailing junk and empty all end with exit status 2; the quotes pass
  // the empty one as a real argument.
  for (const char* port : {"65536", "-1", "80x", ""}) {
    SCOPED_TRACE(port);
    const std::string command = binary + " --port '" + port + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
  }
}

class DemoPage : public testing::Test {
 protected:
  // Resets the system theme so the next test starts light.
  void TearDown() override { set_system_dark(false); }

  void open(const std::vector<std::string>& extra = {}, bool with_bridge = true) {
    std::vector<std::string> scripts{kFakeHost};
    scripts.insert(scripts.end(), extra.begin(), extra.end());
    // Without the bridge, the page loads as it would in a plain browser.
    if (with_bridge) scripts.push_back(bridge_script_for(m_server.origin()));
    m_view = std::make_unique<PageView>(1100, 720, scripts);
    ASSERT_TRUE(m_view->load(m_server.origin() + "/"));
  }
  void click(const std::string& id) {
    m_view->run_script("document.getElementById('" + id + "').click();");
  }
  std::string calls_since_clear() {
    // splice(0) returns the recorded calls and empties the array, so each check sees only the
    // calls since the last one.
    return m_view->eval("window.__calls.splice(0)");
  }

  DemoServer m_server;
  std::unique_ptr<PageView> m_view;
};

TEST_F(DemoPage, DrivesEveryBridgeCall) {
  // The host answers get_autostart with true, so the checkbox starts checked, and set_autostart
  // with false.
  open({"window.__reply.get_autostart = true; window.__reply.set_autostart = false;"});
  // The checkbox is set only once the asynchronous get_autostart answer arrives.
  ASSERT_TRUE(m_view->wait_for("document.getElementById('autostart').checked"));
  // Loading makes these three calls; sorting ignores their order.
  EXPECT_EQ(m_view->eval("window.__calls.map((c) => c[0]).sort()"),
            R"(["get_autostart","set_badge","set_theme"])");
  calls_since_clear();

  // Counts go 1, 2, 1, then 120 for "many", then 0 with no image for "clear".
  for (const char* id : {"unread-up", "unread-up", "unread-down", "unread-many", "unread-clear"}) click(id);
  EXPECT_EQ(m_view->eval("window.__calls.map((c) => [c[0], c[1].count, c[1].image.startsWith('data:image/png')])"),
            R"([["set_badge",1,true],["set_badge",2,true],["set_badge",1,true],["set_badge",120,true],)"
            R"(["set_badge",0,false]])");
  calls_since_clear();

  for (const char* id : {"theme-toggle", "theme-toggle", "call-toggle", "call-end-banner"}) click(id);
  EXPECT_EQ(calls_since_clear(), R"([["set_theme",{"theme":"dark"}],["set_theme",{"theme":"light"}],)"
                                 R"(["set_in_call",{"isInCall":true}],["set_in_call",{"isInCall":false}]])");

  click("autostart");  // on -> off; the host answers false
  EXPECT_EQ(calls_since_clear(), R"([["set_autostart",{"enabled":false}]])");
  // The status text follows the host's answer, not the state the click asked for.
  EXPECT_TRUE(m_view->wait_for("document.getElementById('autostart-status').textContent === 'Off'"));

  m_view->run_script("window.__log = [];");
  click("focus-later");
  // The focus comes later, so the test waits for both events before reading the log.
  EXPECT_TRUE(m_view->wait_for("window.__log.length === 2"));
  EXPECT_EQ(m_view->eval("window.__log"), R"(["show_window","focus"])");

  const std::string links =
      "['external-link', 'mail-link', 'download-link'].map((id) => {"
      " const a = document.getElementById(id); return [a.href, a.target]; })";
  // The external link opens in a new context; the mail and download links have no target.
  EXPECT_EQ(m_view->eval(links), "[[\"https://example.org/\",\"_blank\"],"
                                 "[\"mailto:support@example.org?subject=Velmora%20demo\",\"\"],"
                                 "[\"" + m_server.origin() + "/files/velmora-demo-notes.txt\",\"\"]]");
  EXPECT_EQ(m_view->eval("window.__errors"), "[]");
}

TEST_F(DemoPage, WorksInAPlainBrowser) {
  open({"delete window.velmoraHost;"}, /*with_bridge=*/false);
  // Without host or bridge, the page says so and disables the autostart control.
  EXPECT_EQ(m_view->eval("document.getElementById('bridge').textContent"), R"("Running in a browser")");
  EXPECT_EQ(m_view->eval("document.getElementById('autostart').disabled"), "true");
  for (const char* id : {"unread-up", "theme-toggle", "call-toggle"}) click(id);
  // The page still updates its own title with the unread count and its own dark class.
  EXPECT_EQ(m_view->eval("[document.title, document.documentElement.classList.contains('dark')]"),
            R"(["(1) Velmora Demo",true])");
  EXPECT_EQ(m_view->eval("window.__errors"), "[]");
}

TEST_F(DemoPage, LooksLikeAChatAppInBothThemes) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // Set before opening so the page loads under that system theme.
    set_system_dark(dark);
    open();
    for (const char* id : {"unread-up", "unread-up", "unread-up"}) click(id);
    const Rgba shot = m_view->snapshot(std::string(VELMORA_BINARY_DIR) + "/tests/pages/demo-" +
                                       (dark ? "dark" : "light") + ".png");
    ASSERT_EQ(shot.width, 1100);
    // The message area shows the page background of its theme.
    const std::uint8_t* p = shot.at(560, 300);
    if (dark)
      EXPECT_LT(p[0] + p[1] + p[2], 3 * 40);
    else
      EXPECT_GT(p[0] + p[1] + p[2], 3 * 220);
    EXPECT_EQ(m_view->eval("window.__errors"), "[]");
  }
}

}  // namespace
}  // namespace velmora::test
