/*
 * Lets a test drive a page step by step. The constructor serves a looping page script that fetches
 * /cmd/<n>, evaluates it and beacons /done/<n>. Each run() serves the next script and blocks on
 * the server's request log for that beacon.
 */
#include "harness/page_commands.hpp"

#include <gtest/gtest.h>

namespace velmora::test {

namespace {

// While /cmd/<n> is missing or failing, the page retries every 100 ms, so a command may be served
// before the page has loaded. The counter is advanced before eval, so a command that throws is not
// fetched again.
constexpr const char* kPageSide = R"((async () => {
  for (;;) {
    const n = Number(sessionStorage.getItem('seq') || '0');
    const response = await fetch('/cmd/' + n).catch(() => null);
    if (!response || !response.ok) { await new Promise(r => setTimeout(r, 100)); continue; }
    sessionStorage.setItem('seq', String(n + 1));
    const code = await response.text();
    try { await (0, eval)(code); navigator.sendBeacon('/done/' + n); }
    catch (e) { navigator.sendBeacon('/done/' + n + '?error=' + encodeURIComponent(String(e))); }
  }
})();
)";

}  // namespace

PageCommands::PageCommands(HttpServer& server, std::chrono::milliseconds timeout)
    : m_server(server), m_timeout(timeout) {
  m_server.page(kPageCommandsPath, kPageSide, "text/javascript");
}

void PageCommands::run(const std::string& script) {
  // The number is used up even on a time-out. The page takes commands strictly in number order.
  const std::string n = std::to_string(m_next++);
  m_server.page("/cmd/" + n, script, "text/javascript");
  const auto done = m_server.wait_for(
      [&](const RecordedRequest& r) { return r.method == "POST" && r.path == "/done/" + n; }, m_timeout);
  if (!done) {
    ADD_FAILURE() << "the page never ran: " << script;
    return;
  }
  EXPECT_EQ(done->param("error"), "") << script;
}

}  // namespace velmora::test
