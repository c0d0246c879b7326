/*
 * Checks how target maps a velmora: link onto the application's origin, with or without the
 * slashes and with the scheme in any case, and how find_link picks such a link from the program
 * arguments. What follows the scheme becomes path, query and fragment on that origin. The
 * application URL's own path is dropped and its port is kept. Any link whose meaning could shift
 * the host or climb the path is refused with nullopt rather than cleaned.
 */
#include "core/deep_link.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::deep_link {
namespace {

TEST(DeepLink, MapsOntoTheApplicationsOriginOrNothing) {
  const auto app_url = url::parse("https://app.velmora.example/start/index.html");
  ASSERT_TRUE(app_url);
  struct Row {
    const char* name;
    std::string link;
    std::optional<std::string> expected;
  };
  const std::string origin = "https://app.velmora.example";
  // Query text is passed on as written, even %2F or a whole address, and non-ASCII bytes are
  // percent-encoded in upper-case hex. Refused are dot segments, plain or encoded, any @, extra or
  // encoded slashes, backslashes anywhere, whitespace and a 5,010-byte link.
  const std::vector<Row> rows = {
      {"path and query", "velmora://room/42?x=1", origin + "/room/42?x=1"},
      {"without the slashes", "velmora:room/42", origin + "/room/42"},
      {"scheme in capitals", "VELMORA://room/42", origin + "/room/42"},
      {"nothing after the scheme: the origin's root", "velmora://", origin + "/"},
      {"fragment kept", "velmora://room/42#m9", origin + "/room/42#m9"},
      {"encoded slash in the query is the page's business", "velmora://login?next=%2Fhome", origin + "/login?next=%2Fhome"},
      {"an address in the query", "velmora://share?u=https://evil.example/@x", origin + "/share?u=https://evil.example/@x"},
      {"unicode is percent-encoded", "velmora://room/caf\xc3\xa9", origin + "/room/caf%C3%A9"},
      // Refused: each could lead somewhere the link does not plainly say.
      {"another scheme", "https://evil.example/", std::nullopt},
      {"a scheme that starts the same", "velmoraX://room", std::nullopt},
      {"dot-dot", "velmora://..", std::nullopt},
      {"dot-dot inside", "velmora://room/../../admin", std::nullopt},
      {"dot segment", "velmora://./room", std::nullopt},
      {"encoded dots", "velmora://%2e%2e/admin", std::nullopt},
      {"userinfo", "velmora://@evil.example", std::nullopt},
      {"userinfo with a name", "velmora://user:pw@evil.example/", std::nullopt},
      {"network-path reference", "velmora:////evil.example", std::nullopt},
      {"three slashes", "velmora:///evil.example", std::nullopt},
      {"backslashes", "velmora://\\\\evil.example", std::nullopt},
      {"backslash in the query", "velmora://room?x=\\evil", std::nullopt},
      {"encoded slash in the path", "velmora://%2F%2Fevil.example", std::nullopt},
      {"encoded backslash in the path", "velmora://%5c%5cevil.example", std::nullopt},
      {"tab (stripped by URL parsers)", "velmora:/\t/evil.example", std::nullopt},
      {"space", "velmora://room 42", std::nullopt},
      {"line break", "velmora://room\n42", std::nullopt},
      {"too long", "velmora://" + std::string(5000, 'a'), std::nullopt},
      {"no colon", "velmora", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(target(row.link, *app_url), row.expected);
  }
}

TEST(DeepLink, OnlyALinkArgumentIsALink) {
  const std::vector<std::string> plain = {"--hidden", "velmora", "room/42"};
  EXPECT_FALSE(find_link(plain));
  // The first argument with the scheme, in any case, wins; a bare velmora without a colon is not a
  // link.
  const std::vector<std::string> with = {"--hidden", "Velmora:room/1", "velmora://room/2"};
  ASSERT_TRUE(find_link(with));
  EXPECT_EQ(*find_link(with), "Velmora:room/1");
}

TEST(DeepLink, KeepsTheApplicationsPort) {
  const auto app_url = url::parse("http://127.0.0.1:38917/");
  ASSERT_TRUE(app_url);
  EXPECT_EQ(target("velmora://room/42?x=1", *app_url), "http://127.0.0.1:38917/room/42?x=1");
}

}  // namespace
}  // namespace velmora::deep_link
