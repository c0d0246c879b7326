#pragma once
// Driving a test page by commands: the page runs the scripts the test serves as /cmd/0,
// /cmd/1, ... in turn, and reports each as run with a beacon to /done/<n> (with
// ?error=<message> when it threw). Its count lives in sessionStorage, so it goes on across
// reloads of the page: a command served after a reload is the reloaded page's.

#include <chrono>
#include <string>

#include "harness/http_server.hpp"

namespace velmora::test {

// Where PageCommands serves the page's side; the test's page loads it with
// <script src="/page-commands.js"></script>. Commands are run as global code (an
// indirect eval), so they see the page's global functions; one that gives a promise
// counts as run when the promise settles.
inline constexpr const char* kPageCommandsPath = "/page-commands.js";

class PageCommands {
 public:
  // Serves the page's side from `server` (which must outlive this).
  PageCommands(HttpServer& server, std::chrono::milliseconds timeout);

  // Serves `script` as the next command and waits until the page has run it. A failure of
  // the current test when the page never runs it in time, or when it throws.
  void run(const std::string& script);

 private:
  HttpServer& m_server;
  std::chrono::milliseconds m_timeout;
  int m_next = 0;
};

}  // namespace velmora::test
