// What the web-platform-tests data does not show: origins and their serialisation, the
// path of a URL given without one, input that is not valid UTF-8, the form serializer,
// strict domain to ASCII, and parsing against a base that itself fails.
#include "core/url.hpp"

#include <gtest/gtest.h>

#include "core/form_urlencoded.hpp"

namespace velmora::url {
namespace {

// One table row: `name` goes to SCOPED_TRACE so that a failing expectation names its row, `input`
// is the text given to the parser and `expected` is the serialisation the row wants.
struct Row {
  const char* name;
  std::string input;
  std::string expected;
};

// Parses with no base. A failed parse yields the marker "<failure>" instead of dereferencing an
// empty optional, so a row that should parse but does not fails by its text.
std::string origin_of(const std::string& input) {
  const auto url = parse(input);
  return url ? api::origin(*url) : "<failure>";
}

// The rows expect the port only where it differs from the scheme's default, so ":443" vanishes on
// https but stays on http, and ws drops ":80" as http does. Blob takes the origin of the URL after
// "blob:", while file, data and non-special schemes give "null".
TEST(UrlOrigin, AsciiSerialization) {
  const Row rows[] = {
      {"default https port omitted", "https://example.com:443/a", "https://example.com"},
      {"explicit https port kept", "https://example.com:8443/a", "https://example.com:8443"},
      {"default http port omitted", "http://example.com:80", "http://example.com"},
      {"another scheme's default is explicit", "http://example.com:443/", "http://example.com:443"},
      {"ws shares http's default", "ws://example.com:80/", "ws://example.com"},
      {"host lowercased, path and query dropped", "HTTPS://Example.COM/p?q#f",
       "https://example.com"},
      {"credentials dropped", "https://user:pw@example.com/", "https://example.com"},
      {"IPv6 host in brackets", "https://[0:0::1]:8080/", "https://[::1]:8080"},
      {"IPv4 host normalised", "http://0x7f.1/", "http://127.0.0.1"},
      {"blob takes its inner https origin", "blob:https://a.example:8080/uuid",
       "https://a.example:8080"},
      {"file is opaque", "file:///etc/hosts", "null"},
      {"data is opaque", "data:text/plain,hi", "null"},
      {"non-special scheme is opaque", "sc://host:1/", "null"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(origin_of(row.input), row.expected);
  }
}

TEST(UrlOrigin, SameOriginComparesSchemeHostAndPort) {
  // The parse result is dereferenced unchecked, so every literal passed here must parse.
  const auto origin_from = [](const char* text) { return origin(*parse(text)); };
  // These are equal because parsing lowercases the host and drops the default port 443; path and
  // query play no part.
  EXPECT_TRUE(
      same_origin(origin_from("https://a.example/x"), origin_from("https://A.example:443/y?q")));
  EXPECT_FALSE(same_origin(origin_from("https://a.example/"), origin_from("http://a.example/")));
  EXPECT_FALSE(
      same_origin(origin_from("https://a.example/"), origin_from("https://a.example:444/")));
  EXPECT_FALSE(same_origin(origin_from("https://a.example/"), origin_from("https://b.a.example/")));
  // Each opaque origin is unique, so not even a URL's origin is the same as itself.
  const Origin opaque = origin_from("data:,x");
  EXPECT_FALSE(same_origin(opaque, opaque));
}

// A special URL with no path gets "/", which href puts before any query or fragment; the
// non-special "sc" rows keep the empty path.
TEST(UrlPath, EmptyPathOfASpecialUrlIsSlash) {
  const Row rows[] = {
      {"no path", "https://example.com", "https://example.com/"},
      {"query only", "https://example.com?q", "https://example.com/?q"},
      {"fragment only", "https://example.com#f", "https://example.com/#f"},
      {"port only", "https://example.com:8080", "https://example.com:8080/"},
      {"non-special keeps an empty path", "sc://host", "sc://host"},
      {"non-special with query", "sc://host?q", "sc://host?q"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto url = parse(row.input);
    // ASSERT returns from the whole test, so a row that fails to parse stops every row after it;
    // href needs a parsed URL.
    ASSERT_TRUE(url);
    EXPECT_EQ(api::href(*url), row.expected);
  }
}

// Invalid bytes become U+FFFD, which the path percent-encodes as its UTF-8 bytes EF BF BD. A
// truncated but well-begun sequence (E2 82) gives one U+FFFD, while a lead byte followed by a byte
// it cannot take (F0 80, ED A0) gives one per byte.
TEST(UrlInput, InvalidUtf8BecomesReplacementCharacters) {
  const Row rows[] = {
      {"lone continuation byte", "https://h/\x80", "/%EF%BF%BD"},
      {"byte that never starts a sequence", "https://h/a\xFFz", "/a%EF%BF%BDz"},
      {"truncated three-byte sequence is one U+FFFD", "https://h/\xE2\x82", "/%EF%BF%BD"},
      {"truncated sequence before ASCII", "https://h/\xE2\x82z", "/%EF%BF%BDz"},
      {"overlong encoding gives one U+FFFD per byte", "https://h/\xF0\x80\x80",
       "/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"encoded surrogate", "https://h/\xED\xA0\x80", "/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"valid UTF-8 untouched", "https://h/\xC3\xA9", "/%C3%A9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto url = parse(row.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(api::pathname(*url), row.expected);
  }
  // In the host, U+FFFD is refused by domain to ASCII.
  EXPECT_FALSE(
      parse("https://ex\xFF"
            "ample.com/"));
}

TEST(UrlParse, FailsWhenTheBaseFails) {
  // The base is parsed first, and its failure fails the whole parse, even for the absolute input
  // in the second call.
  EXPECT_FALSE(parse("/path", std::string_view("not a url")));
  EXPECT_FALSE(parse("https://example.com/", std::string_view("http://[::1/")));
  // ".." against the directory /a/b/ climbs to /a/, so the result is /a/c, with the query kept.
  const auto url = parse("../c?d", std::string_view("https://h/a/b/"));
  ASSERT_TRUE(url);
  EXPECT_EQ(api::href(*url), "https://h/a/c?d");
}

// Only ASCII alphanumerics and *-._ stay as they are. Space becomes '+', so a literal '+' must be
// %2B to read back as itself.
TEST(FormUrlencoded, Serializer) {
  const struct {
    const char* name;
    NameValueList tuples;
    std::string expected;
  } rows[] = {
      {"nothing", {}, ""},
      {"empty name and value", {{"", ""}}, "="},
      {"space as plus, plus encoded", {{"a b", "c+d"}}, "a+b=c%2Bd"},
      {"separators encoded", {{"k&=", "v&="}}, "k%26%3D=v%26%3D"},
      {"unreserved kept", {{"*-._", "AZaz09"}}, "*-._=AZaz09"},
      {"punctuation encoded", {{"!'()~", "/?#"}}, "%21%27%28%29%7E=%2F%3F%23"},
      {"non-ASCII as UTF-8", {{"\xC3\xA9", "\xF0\x9F\x98\x80"}}, "%C3%A9=%F0%9F%98%80"},
      {"pairs joined by &", {{"a", "1"}, {"b", "2"}}, "a=1&b=2"},
  };
  // The round trip also holds for the edge rows: "" parses to no tuples and "=" to one pair of
  // empty strings.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(serialize_form_urlencoded(row.tuples), row.expected);
    // What the serializer writes, the parser reads back.
    EXPECT_EQ(parse_form_urlencoded(row.expected), row.tuples);
  }
}

// Lenient mode accepts the underscore, the leading hyphen and the 64-octet label that strict mode
// refuses; '%' and the empty domain fail in both modes.
TEST(DomainToAscii, StrictChecksHyphensStd3AndLength) {
  const struct {
    const char* name;
    std::string domain;
    bool lenient_ok;
    bool strict_ok;
  } rows[] = {
      {"plain", "Example.COM", true, true},
      {"unicode label",
       "b\xC3\xBC"
       "cher.de",
       true, true},
      {"underscore is not STD3", "a_b.example", true, false},
      {"leading hyphen", "-a.example", true, false},
      {"label over 63 octets", std::string(64, 'a') + ".example", true, false},
      {"forbidden domain code point", "a%b.example", false, false},
      {"empty", "", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(domain_to_ascii(row.domain, BeStrict::no).has_value(), row.lenient_ok);
    EXPECT_EQ(domain_to_ascii(row.domain, BeStrict::yes).has_value(), row.strict_ok);
  }
  // The literal is split because a hex escape takes every hex digit after it, and 'c' is one.
  // Strict mode lowercases the ASCII label "DE" as well.
  EXPECT_EQ(domain_to_ascii("b\xC3\xBC"
                            "cher.DE",
                            BeStrict::yes),
            "xn--bcher-kva.de");
}

}  // namespace
}  // namespace velmora::url
