#pragma once
// Percent-encoding and -decoding as the URL parser and the form encoding speak them (URL
// Standard, "Percent-encoded bytes"); UTF-8 decoding with replacement is core/utf8.hpp.
// https://url.whatwg.org/#percent-encoded-bytes
//
// Strings of code points are held as UTF-8 in std::string throughout.

#include <string>
#include <string_view>

namespace velmora::url {

// The percent-encode sets. C0 control is in all of them; fragment adds to it, and so does
// query, which special-query and path extend; userinfo extends path, component extends
// userinfo, application/x-www-form-urlencoded extends component. Every set holds every
// code point above U+007E.
enum class PercentEncodeSet {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form_urlencoded,
};

// Whether the ASCII code point (or byte) `c` is in `set`; every byte above 0x7E is.
bool in_percent_encode_set(unsigned char c, PercentEncodeSet set);

enum class SpaceAsPlus { no, yes };

// Appends the percent-encoding of the byte `byte` to `out` when it is in `set`, and the
// byte itself otherwise.
void percent_encode_byte(unsigned char byte, PercentEncodeSet set, std::string& out);

// UTF-8 percent-encode a string (the "percent-encode after encoding" algorithm with UTF-8
// as its encoding). `input` must be valid UTF-8. Because every set holds every code point
// above U+007E, encoding the UTF-8 bytes one by one gives the same result as encoding
// code point by code point.
std::string utf8_percent_encode(std::string_view input, PercentEncodeSet set,
                                SpaceAsPlus space_as_plus = SpaceAsPlus::no);

// Percent-decode a byte sequence: "%" followed by two ASCII hex digits becomes that byte;
// any other "%" is kept as it is. The result may not be valid UTF-8.
std::string percent_decode(std::string_view input);

}  // namespace velmora::url
