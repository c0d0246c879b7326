// The program keeps its website data in the user's data directory: a login cookie set by
// the application is sent again after the program is restarted.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "harness/http_server.hpp"
#include "harness/session.hpp"

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Sets a persistent cookie on the first visit and reports that it did.
constexpr const char* kLoginPage = R"(<!doctype html>
<html><body><script>
if (!document.cookie.includes('login=')) {
  document.cookie = 'login=kept; max-age=86400; path=/';
  navigator.sendBeacon('/stored');
}
</script></body></html>
)";

TEST(WebsiteData, LoginCookieSurvivesARestart) {
  PortLock lock(VELMORA_E2E_PORT);
  HttpServer server(VELMORA_E2E_PORT);
  server.page("/", kLoginPage);
  Session session;

  auto& first = session.launch(VELMORA_E2E_PROGRAM);
  ASSERT_TRUE(server.wait_for([](const RecordedRequest& r) { return r.method == "POST" && r.path == "/stored"; },
                              30s))
      << "the page never stored its cookie; the program said: " << first.stderr_text();
  first.stop();
  EXPECT_TRUE(std::filesystem::exists(session.data_home() / "com.velmora.desktop"));

  auto& second = session.launch(VELMORA_E2E_PROGRAM);
  const auto with_cookie = server.wait_for(
      [](const RecordedRequest& r) { return r.path == "/" && r.header("Cookie").find("login=kept") != std::string::npos; },
      30s);
  EXPECT_TRUE(with_cookie) << "the restarted program did not send the login cookie; it said: "
                           << second.stderr_text();
}

}  // namespace
}  // namespace velmora::test
