#include "core/url_encoding.hpp"

#include <array>
#include <cstdint>

#include "core/ascii.hpp"

namespace velmora::url {

namespace {

using AsciiSet = std::array<bool, 128>;

constexpr AsciiSet c0_control_set() {
  AsciiSet set{};
  // C0 controls; U+007F itself is "above U+007E" and so in every set.
  for (int c = 0; c <= 0x1F; ++c) set[c] = true;
  set[0x7F] = true;
  return set;
}

constexpr AsciiSet with(AsciiSet set, std::string_view extra) {
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// https://url.whatwg.org/#c0-control-percent-encode-set and the sets built on it.
constexpr AsciiSet kC0Control = c0_control_set();
constexpr AsciiSet kFragment = with(kC0Control, " \"<>`");
constexpr AsciiSet kQuery = with(kC0Control, " \"#<>");
constexpr AsciiSet kSpecialQuery = with(kQuery, "'");
constexpr AsciiSet kPath = with(kQuery, "?^`{}");
constexpr AsciiSet kUserinfo = with(kPath, "/:;=@[\\]^|");
constexpr AsciiSet kComponent = with(kUserinfo, "$%&+,");
constexpr AsciiSet kFormUrlencoded = with(kComponent, "!'()~");

constexpr const AsciiSet& table(PercentEncodeSet set) {
  switch (set) {
    case PercentEncodeSet::c0_control: return kC0Control;
    case PercentEncodeSet::fragment: return kFragment;
    case PercentEncodeSet::query: return kQuery;
    case PercentEncodeSet::special_query: return kSpecialQuery;
    case PercentEncodeSet::path: return kPath;
    case PercentEncodeSet::userinfo: return kUserinfo;
    case PercentEncodeSet::component: return kComponent;
    case PercentEncodeSet::form_urlencoded: return kFormUrlencoded;
  }
  return kC0Control;
}

}  // namespace

bool in_percent_encode_set(unsigned char c, PercentEncodeSet set) {
  return c > 0x7E || table(set)[c];
}

void percent_encode_byte(unsigned char byte, PercentEncodeSet set, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_percent_encode_set(byte, set)) {
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

std::string utf8_percent_encode(std::string_view input, PercentEncodeSet set,
                                SpaceAsPlus space_as_plus) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (space_as_plus == SpaceAsPlus::yes && c == ' ') {
      out.push_back('+');
      continue;
    }
    percent_encode_byte(static_cast<unsigned char>(c), set, out);
  }
  return out;
}

// https://url.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // 1. If byte is not 0x25 (%), then append byte to output.
    // 2. Otherwise, if byte is 0x25 (%) and the next two bytes after byte in input are not
    //    in the ranges 0x30 (0) to 0x39 (9), 0x41 (A) to 0x46 (F), and 0x61 (a) to 0x66 (f),
    //    all inclusive, append byte to output.
    // 3. Otherwise: append the byte the two hex digits name, and skip them.
    if (input[i] == '%' && i + 2 < input.size()) {
      const int high = ascii::hex_value(input[i + 1]);
      const int low = ascii::hex_value(input[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>((high << 4) | low));
        i += 2;
        continue;
      }
    }
    out.push_back(input[i]);
  }
  return out;
}

}  // namespace velmora::url
