#pragma once
// Hosts as the URL Standard defines them
// (https://url.whatwg.org/#hosts-(domains-and-ip-addresses)): the host parser with its
// IPv4, IPv6 and opaque-host parsers, domain to ASCII through ICU's UTS #46, and the host
// serializer.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::url {

// An ASCII domain, lowercase, that passed domain to ASCII ("example.com", "xn--fa-hia.de").
struct Domain {
  std::string ascii;
  friend bool operator==(const Domain&, const Domain&) = default;
};

struct Ipv4Address {
  std::uint32_t value = 0;
  friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
};

struct Ipv6Address {
  std::array<std::uint16_t, 8> pieces{};
  friend bool operator==(const Ipv6Address&, const Ipv6Address&) = default;
};

// The host of a non-special URL: percent-encoded, case kept, never resolved.
struct OpaqueHost {
  std::string text;
  friend bool operator==(const OpaqueHost&, const OpaqueHost&) = default;
};

// The empty host ("file:///x" has one; "sc:/x" has none at all).
struct EmptyHost {
  friend bool operator==(const EmptyHost&, const EmptyHost&) = default;
};

struct Host {
  std::variant<Domain, Ipv4Address, Ipv6Address, OpaqueHost, EmptyHost> value;

  bool is_empty() const { return std::holds_alternative<EmptyHost>(value); }
  friend bool operator==(const Host&, const Host&) = default;
};

enum class IsOpaque { no, yes };

// The host parser. `input` is valid UTF-8 (a string of scalar values). Fails on an
// unclosed or invalid IPv6 address, on a forbidden host code point in an opaque host, on
// anything domain to ASCII refuses and on a domain that ends in a number but is not an
// IPv4 address. Validation errors that are not failures are not reported.
std::optional<Host> parse_host(std::string_view input, IsOpaque is_opaque);

// The IPv4 parser: one to four parts, each decimal, octal ("0" prefix) or hexadecimal
// ("0x" prefix), the last part filling the remaining bytes.
std::optional<Ipv4Address> parse_ipv4(std::string_view input);

// The ends in a number checker: whether the last label (ignoring one trailing dot) is
// all digits or a hexadecimal IPv4 number, so that the host must be an IPv4 address.
bool ends_in_a_number(std::string_view input);

// The IPv6 parser, on the text between the brackets.
std::optional<Ipv6Address> parse_ipv6(std::string_view input);

// The opaque-host parser.
std::optional<OpaqueHost> parse_opaque_host(std::string_view input);

enum class BeStrict { no, yes };

// Domain to ASCII. When not strict, an ASCII domain is only lowercased; any other goes
// through UTS #46 ToASCII (non-transitional, CheckBidi and CheckJoiners on; CheckHyphens,
// UseSTD3ASCIIRules and VerifyDnsLength as `be_strict`). Then failure on an empty result
// and, when not strict, on a forbidden domain code point.
std::optional<std::string> domain_to_ascii(std::string_view domain, BeStrict be_strict);

// The host serializer: an IPv4 address in dotted decimal, an IPv6 address compressed in
// brackets, a domain or opaque host as it is, the empty host as "".
std::string serialize_host(const Host& host);
std::string serialize_ipv4(Ipv4Address address);
std::string serialize_ipv6(const Ipv6Address& address);  // without the brackets

bool is_forbidden_host_code_point(char32_t c);
bool is_forbidden_domain_code_point(char32_t c);

}  // namespace velmora::url
