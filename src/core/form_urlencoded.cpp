#include "core/form_urlencoded.hpp"

#include <algorithm>

#include "core/url_encoding.hpp"
#include "core/utf8.hpp"

namespace velmora::url {

namespace {

// Steps 3.4 and 3.5 of the parser for one of name and value.
std::string decode_component(std::string_view bytes) {
  std::string replaced(bytes);
  std::replace(replaced.begin(), replaced.end(), '+', ' ');
  return utf8::decode_with_replacement(percent_decode(replaced));
}

}  // namespace

// https://url.whatwg.org/#concept-urlencoded-parser
NameValueList parse_form_urlencoded(std::string_view input) {
  // 1. Let sequences be the result of splitting input on 0x26 (&).
  // 2. Let output be an initially empty list of name-value tuples where both name and value
  //    hold a string.
  NameValueList output;
  // 3. For each byte sequence bytes in sequences:
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view bytes = input.substr(start, end - start);
    start = end + 1;
    // 1. If bytes is the empty byte sequence, then continue.
    if (bytes.empty()) continue;
    // 2. If bytes contains a 0x3D (=), then let name be the bytes from the start of bytes up
    //    to but excluding its first 0x3D (=), and let value be the bytes, if any, after the
    //    first 0x3D (=) up to the end of bytes.
    // 3. Otherwise, let name have the value of bytes and let value be the empty byte
    //    sequence.
    const std::size_t equals = bytes.find('=');
    const std::string_view name = bytes.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : bytes.substr(equals + 1);
    // 4. Replace any 0x2B (+) in name and value with 0x20 (SP).
    // 5. Let nameString and valueString be the result of running UTF-8 decode without BOM on
    //    the percent-decoding of name and value, respectively.
    // 6. Append (nameString, valueString) to output.
    output.emplace_back(decode_component(name), decode_component(value));
  }
  // 4. Return output.
  return output;
}

// https://url.whatwg.org/#concept-urlencoded-serializer
std::string serialize_form_urlencoded(const NameValueList& tuples) {
  // 1. Set encoding to the result of getting an output encoding from encoding. (Always
  //    UTF-8 here.)
  // 2. Let output be the empty string.
  std::string output;
  // 3. For each tuple of tuples:
  for (const auto& [name, value] : tuples) {
    // 1. Assert: tuple's name and tuple's value are scalar value strings.
    // 2. Let name be the result of running percent-encode after encoding with encoding,
    //    tuple's name, the application/x-www-form-urlencoded percent-encode set, and true.
    // 3. Let value be the same for tuple's value.
    // 4. If output is not the empty string, then append U+0026 (&) to output.
    if (!output.empty()) output.push_back('&');
    // 5. Append name, followed by U+003D (=), followed by value, to output.
    output += utf8_percent_encode(name, PercentEncodeSet::form_urlencoded, SpaceAsPlus::yes);
    output.push_back('=');
    output += utf8_percent_encode(value, PercentEncodeSet::form_urlencoded, SpaceAsPlus::yes);
  }
  // 4. Return output.
  return output;
}

}  // namespace velmora::url
