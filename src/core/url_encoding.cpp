#include "core/url_encoding.hpp"

#include <array>
#include <cstdint>

namespace velmora::url {

namespace {

// https://encoding.whatwg.org/#utf-8-decoder, run to the end of the input with the
// replacement error mode.
struct Utf8Decoder {
  char32_t code_point = 0;
  int bytes_seen = 0;
  int bytes_needed = 0;
  unsigned char lower_boundary = 0x80;
  unsigned char upper_boundary = 0xBF;
};

constexpr char32_t kReplacement = 0xFFFD;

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
    case PercentEncodeSet::C0Control: return kC0Control;
    case PercentEncodeSet::Fragment: return kFragment;
    case PercentEncodeSet::Query: return kQuery;
    case PercentEncodeSet::SpecialQuery: return kSpecialQuery;
    case PercentEncodeSet::Path: return kPath;
    case PercentEncodeSet::Userinfo: return kUserinfo;
    case PercentEncodeSet::Component: return kComponent;
    case PercentEncodeSet::FormUrlencoded: return kFormUrlencoded;
  }
  return kC0Control;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      return false;
    }
    if (i + needed >= n) return false;
    for (int k = 1; k <= needed; ++k) {
      const auto t = static_cast<unsigned char>(bytes[i + k]);
      if (t < lower || t > upper) return false;
      lower = 0x80;
      upper = 0xBF;
    }
    i += needed + 1;
  }
  return true;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_decode_without_bom(std::string_view bytes) {
  // Nearly every input is already valid; it then comes back unchanged.
  if (is_valid_utf8(bytes)) return std::string(bytes);

  std::string out;
  out.reserve(bytes.size() + 8);
  Utf8Decoder d;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (d.bytes_needed == 0) {
      ++i;
      if (byte <= 0x7F) {
        out.push_back(static_cast<char>(byte));
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        d.bytes_needed = 1;
        d.code_point = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) d.lower_boundary = 0xA0;
        if (byte == 0xED) d.upper_boundary = 0x9F;
        d.bytes_needed = 2;
        d.code_point = byte & 0xF;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) d.lower_boundary = 0x90;
        if (byte == 0xF4) d.upper_boundary = 0x8F;
        d.bytes_needed = 3;
        d.code_point = byte & 0x7;
      } else {
        append_utf8(out, kReplacement);
      }
      continue;
    }
    if (byte < d.lower_boundary || byte > d.upper_boundary) {
      // The byte is not consumed: it is processed again after the error.
      d = Utf8Decoder{};
      append_utf8(out, kReplacement);
      continue;
    }
    ++i;
    d.lower_boundary = 0x80;
    d.upper_boundary = 0xBF;
    d.code_point = (d.code_point << 6) | (byte & 0x3F);
    if (++d.bytes_seen == d.bytes_needed) {
      append_utf8(out, d.code_point);
      d = Utf8Decoder{};
    }
  }
  if (d.bytes_needed != 0) append_utf8(out, kReplacement);
  return out;
}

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
    if (space_as_plus == SpaceAsPlus::Yes && c == ' ') {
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
      const int high = hex_value(input[i + 1]);
      const int low = hex_value(input[i + 2]);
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
