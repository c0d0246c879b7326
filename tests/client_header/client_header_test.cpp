// Which requests the web process gives the client header: the application's own scheme
// and host, whatever the port, and nothing else.
#include "core/client_header.hpp"

#include <gtest/gtest.h>

namespace velmora::client_header {
namespace {

// Ports are never compared, ws and wss count as http and https, and hosts are compared after URL
// parsing. Parsing folds the host's case and treats any text before @ as userinfo rather than
// host.
TEST(ClientHeader, OnlyTheApplicationsSchemeAndHost) {
  struct Row {
    const char* name;
    const char* url;
    const char* app_scheme;
    const char* app_host;
    bool expected;
  };
  // An empty application host matches nothing, not even a URL whose host it would otherwise equal,
  // and a URL that fails to parse or has no host is never a match.
  const Row rows[] = {
      {"same origin", "https://chat.example.com/api", "https", "chat.example.com", true},
      {"ports are not compared", "https://chat.example.com:8443/x", "https", "chat.example.com", true},
      {"wss counts as https", "wss://chat.example.com/socket", "https", "chat.example.com", true},
      {"ws counts as http", "ws://127.0.0.1:8917/s", "http", "127.0.0.1", true},
      {"host case is folded by the parser", "https://CHAT.Example.com/", "https", "chat.example.com", true},
      {"an IPv6 host as serialised, brackets included", "http://[::1]:8917/", "http", "[::1]", true},
      {"another host", "https://evil.example/", "https", "chat.example.com", false},
      {"a subdomain is another host", "https://a.chat.example.com/", "https", "chat.example.com", false},
      {"http is not https", "http://chat.example.com/", "https", "chat.example.com", false},
      {"the text before @ is userinfo, not the host",
       "https://chat.example.com@evil.example/", "https", "chat.example.com", false},
      {"no host at all", "data:text/plain,x", "https", "chat.example.com", false},
      {"unparsable", "https://exa mple.com/", "https", "chat.example.com", false},
      {"no application host configured", "https://chat.example.com/", "https", "", false},
  };
  // Each row calls is_app_request with the URL, the application's scheme and its host; IPv6 hosts
  // are compared in their serialised form, brackets included.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_app_request(row.url, row.app_scheme, row.app_host), row.expected);
  }
}

}  // namespace
}  // namespace velmora::client_header
