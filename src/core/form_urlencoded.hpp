#pragma once
// application/x-www-form-urlencoded
// (https://url.whatwg.org/#application/x-www-form-urlencoded): the format of a URL's
// query as URLSearchParams reads and writes it, and of form bodies.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::url {

using NameValueList = std::vector<std::pair<std::string, std::string>>;

// The application/x-www-form-urlencoded parser. Never fails: "+" becomes a space, a "%"
// not followed by two hex digits is kept as it is, bytes that are not valid UTF-8 become
// U+FFFD, empty sequences between "&"s are skipped, and a leading BOM is kept as data.
NameValueList parse_form_urlencoded(std::string_view input);

// The application/x-www-form-urlencoded serializer: "name=value" pairs joined by "&", each
// side percent-encoded with the application/x-www-form-urlencoded percent-encode set and
// spaces written as "+". Names and values must be valid UTF-8.
std::string serialize_form_urlencoded(const NameValueList& tuples);

}  // namespace velmora::url
