#include "core/url_host.hpp"

#include <unicode/uidna.h>

#include <vector>

#include "core/ascii.hpp"
#include "core/url_encoding.hpp"
#include "core/utf8.hpp"

namespace velmora::url {

namespace {

using ascii::hex_value;
using ascii::is_digit;
using ascii::is_hex_digit;


// Strictly split on U+002E (.): every piece, empty ones included.
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// Numbers past 2^32 already fail every check the IPv4 parser makes, so the value is held
// saturated rather than exactly.
constexpr std::uint64_t kIpv4NumberCap = std::uint64_t{1} << 40;

// https://url.whatwg.org/#ipv4-number-parser. The second member ("validationError")
// is not needed: validation errors are not reported.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 2. Let validationError be false. (Skipped: see above.)
  // 3. Let R be 10.
  int radix = 10;
  // 4. If input contains at least two code points and the first two code points are
  //    either "0X" or "0x", then remove them and set R to 16.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  }
  // 5. Otherwise, if input contains at least two code points and the first code point is
  //    U+0030 (0), then remove it and set R to 8.
  else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // 6. If input is the empty string, then return (0, true).
  if (input.empty()) return 0;
  // 7. If input contains a code point that is not a radix-R digit, then return failure.
  // 8. Let output be the mathematical integer value that is represented by input in
  //    radix-R notation.
  std::uint64_t output = 0;
  for (char c : input) {
    int digit = -1;
    if (radix == 16 && is_hex_digit(c)) digit = hex_value(c);
    if (radix == 10 && is_digit(c)) digit = c - '0';
    if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    if (digit < 0) return std::nullopt;
    output = output * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (output > kIpv4NumberCap) output = kIpv4NumberCap;
  }
  // 9. Return (output, validationError).
  return output;
}

const UIDNA* uts46(BeStrict be_strict) {
  // Transitional_Processing false (NONTRANSITIONAL_*), CheckBidi and CheckJoiners true.
  // CheckHyphens and VerifyDnsLength have no option of their own in ICU: their errors are
  // filtered out below when not strict.
  static const UIDNA* const lenient = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                               UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &status);
  }();
  static const UIDNA* const strict = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_USE_STD3_RULES |
                               UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                           &status);
  }();
  return be_strict == BeStrict::yes ? strict : lenient;
}

// The errors ICU reports for CheckHyphens and VerifyDnsLength.
constexpr std::uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
constexpr std::uint32_t kDnsLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// The system's ICU carries the UTS #46 mapping table of an older Unicode version. These
// are the entries that changed since, for code points that ICU already knows, applied
// before ICU maps the rest. Code points assigned since then stay disallowed.
struct MappingUpdate {
  char32_t first;
  char32_t last;
  char32_t mapped_first;  // 0: ignored (mapped to nothing)
};
constexpr MappingUpdate kMappingUpdates[] = {
    // Now ignored: default-ignorable fillers and format characters.
    {0x115F, 0x1160, 0},    // HANGUL CHOSEONG/JUNGSEONG FILLER
    {0x17B4, 0x17B5, 0},    // KHMER VOWEL INHERENT AQ/AA
    {0x180E, 0x180E, 0},    // MONGOLIAN VOWEL SEPARATOR
    {0x206A, 0x206F, 0},    // deprecated format characters
    {0x3164, 0x3164, 0},    // HANGUL FILLER
    {0xFFA0, 0xFFA0, 0},    // HALFWIDTH HANGUL FILLER
    {0x1D173, 0x1D17A, 0},  // MUSICAL SYMBOL BEGIN/END formatting
    // Now mapped to their lowercase, which is valid.
    {0x04C0, 0x04C0, 0x04CF},    // CYRILLIC LETTER PALOCHKA
    {0x10A0, 0x10C5, 0x2D00},    // GEORGIAN CAPITAL LETTER AN..HOE
    {0x10C7, 0x10C7, 0x2D27},    // GEORGIAN CAPITAL LETTER YN
    {0x10CD, 0x10CD, 0x2D2D},    // GEORGIAN CAPITAL LETTER AEN
    {0x1E9E, 0x1E9E, 0x00DF},    // LATIN CAPITAL LETTER SHARP S (was "ss")
    {0x2132, 0x2132, 0x214E},    // TURNED CAPITAL F
    {0x2183, 0x2183, 0x2184},    // ROMAN NUMERAL REVERSED ONE HUNDRED
    // CJK compatibility ideographs whose decompositions were corrected: now mapped to them.
    {0xF951, 0xF951, 0x964B},
    {0x2F868, 0x2F868, 0x36FC},
    {0x2F874, 0x2F874, 0x5F53},
    {0x2F91F, 0x2F91F, 0x243AB},
    {0x2F95F, 0x2F95F, 0x7AEE},
    {0x2F9BF, 0x2F9BF, 0x45D7},
};

std::string apply_mapping_updates(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size();) {
    const std::size_t start = i;
    // The host parser decodes the domain with replacement first; a byte that still is not
    // UTF-8 is kept as it is, for ICU to refuse.
    const auto decoded = utf8::decode_first(domain.substr(i));
    const char32_t cp = decoded ? decoded->code_point : utf8::kReplacementCharacter;
    i += decoded ? decoded->length : 1;
    const MappingUpdate* update = nullptr;
    for (const auto& entry : kMappingUpdates) {
      if (cp >= entry.first && cp <= entry.last) update = &entry;
    }
    if (update == nullptr) {
      out.append(domain.substr(start, i - start));
    } else if (update->mapped_first != 0) {
      utf8::append(out, update->mapped_first + (cp - update->first));
    }
  }
  return out;
}

// Unicode ToASCII through ICU; nullopt for a failure value.
std::optional<std::string> unicode_to_ascii(std::string_view input, BeStrict be_strict) {
  const std::string domain = apply_mapping_updates(input);
  const UIDNA* idna = uts46(be_strict);
  if (idna == nullptr) return std::nullopt;
  std::string result(domain.size() * 4 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(
        idna, domain.data(), static_cast<int32_t>(domain.size()), result.data(),
        static_cast<int32_t>(result.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      result.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    std::uint32_t errors = info.errors;
    if (be_strict == BeStrict::no) errors &= ~(kHyphenErrors | kDnsLengthErrors);
    if (errors != 0) return std::nullopt;
    result.resize(static_cast<std::size_t>(length));
    return result;
  }
  return std::nullopt;
}

}  // namespace

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// https://url.whatwg.org/#concept-domain-to-ascii
std::optional<std::string> domain_to_ascii(std::string_view domain, BeStrict be_strict) {
  // 1. If beStrict is false and domain is an ASCII string, let result be domain, ASCII
  //    lowercased: an ASCII domain is not checked against IDNA, not even its "xn--"
  //    labels. Otherwise, let result be the result of running Unicode ToASCII with
  //    domain_name set to domain, CheckHyphens set to beStrict, CheckBidi set to true,
  //    CheckJoiners set to true, UseSTD3ASCIIRules set to beStrict,
  //    Transitional_Processing set to false, VerifyDnsLength set to beStrict, and
  //    IgnoreInvalidPunycode set to false.
  std::optional<std::string> result;
  if (be_strict == BeStrict::no && ascii::is_ascii(domain)) {
    result.emplace(domain);
    for (char& c : *result) c = ascii::to_lower(c);
  } else {
    result = unicode_to_ascii(domain, be_strict);
  }
  // 2. If result is a failure value, domain-to-ASCII validation error, return failure.
  if (!result) return std::nullopt;
  // 3. If result is the empty string, domain-to-ASCII validation error, return failure.
  if (result->empty()) return std::nullopt;
  // 4. If beStrict is false: if result contains a forbidden domain code point,
  //    domain-invalid-code-point validation error, return failure.
  if (be_strict == BeStrict::no) {
    for (char c : *result) {
      if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
  }
  // 5. Assert: result is not the empty string and does not contain a forbidden domain
  //    code point.
  // 6. Return result.
  return result;
}

// https://url.whatwg.org/#concept-host-parser
std::optional<Host> parse_host(std::string_view input, IsOpaque is_opaque) {
  // 1. If input starts with U+005B ([), then:
  if (input.starts_with('[')) {
    // 1. If input does not end with U+005D (]), IPv6-unclosed validation error, return
    //    failure.
    if (input.size() < 2 || !input.ends_with(']')) return std::nullopt;
    // 2. Return the result of IPv6 parsing input with its leading U+005B ([) and trailing
    //    U+005D (]) removed.
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return Host{*address};
  }
  // 2. If isOpaque is true, then return the result of opaque-host parsing input.
  if (is_opaque == IsOpaque::yes) {
    auto host = parse_opaque_host(input);
    if (!host) return std::nullopt;
    return Host{std::move(*host)};
  }
  // 3. Assert: input is not the empty string.
  // 4. Let domain be the result of running UTF-8 decode without BOM on the
  //    percent-decoding of input.
  const std::string domain = utf8::decode_with_replacement(percent_decode(input));
  // 5. Let asciiDomain be the result of running domain to ASCII with domain and false.
  auto ascii_domain = domain_to_ascii(domain, BeStrict::no);
  // 6. If asciiDomain is failure, then return failure.
  if (!ascii_domain) return std::nullopt;
  // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
  if (ends_in_a_number(*ascii_domain)) {
    auto address = parse_ipv4(*ascii_domain);
    if (!address) return std::nullopt;
    return Host{*address};
  }
  // 8. Return asciiDomain.
  return Host{Domain{std::move(*ascii_domain)}};
}

// https://url.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  auto parts = split_on_dots(input);
  // 2. If the last item in parts is the empty string, then:
  if (parts.back().empty()) {
    // 1. If parts's size is 1, return false.
    if (parts.size() == 1) return false;
    // 2. Remove the last item from parts.
    parts.pop_back();
  }
  // 3. Let last be the last item in parts.
  const std::string_view last = parts.back();
  // 4. If last is non-empty and contains only ASCII digits, then return true.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  // 5. If parsing last as an IPv4 number does not return failure, then return true.
  if (parse_ipv4_number(last)) return true;
  // 6. Return false.
  return false;
}

// https://url.whatwg.org/#concept-ipv4-parser
std::optional<Ipv4Address> parse_ipv4(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on U+002E (.).
  auto parts = split_on_dots(input);
  // 2. If the last item in parts is the empty string, then: IPv4-empty-part validation
  //    error; if parts's size is greater than 1, then remove the last item from parts.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // 3. If parts's size is greater than 4, IPv4-too-many-parts validation error, return
  //    failure.
  if (parts.size() > 4) return std::nullopt;
  // 4. Let numbers be an empty list.
  std::vector<std::uint64_t> numbers;
  // 5. For each part of parts: parse it as an IPv4 number; on failure,
  //    IPv4-non-numeric-part validation error, return failure. Append the number.
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  // 6. If any item in numbers is greater than 255, IPv4-out-of-range-part validation
  //    error. (Skipped: validation errors are not reported.)
  // 7. If any but the last item in numbers is greater than 255, then return failure.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // 8. If the last item in numbers is greater than or equal to 256^(5 − numbers's size),
  //    then return failure.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  // 9. Let ipv4 be the last item in numbers.
  std::uint64_t ipv4 = numbers.back();
  // 10. Remove the last item from numbers.
  numbers.pop_back();
  // 11. Let counter be 0.
  // 12. For each n of numbers: increment ipv4 by n × 256^(3 − counter); increment counter.
  for (std::size_t counter = 0; counter < numbers.size(); ++counter) {
    ipv4 += numbers[counter] << (8 * (3 - counter));
  }
  // 13. Return ipv4.
  return Ipv4Address{static_cast<std::uint32_t>(ipv4)};
}

// https://url.whatwg.org/#concept-ipv6-parser
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  // 1. Let address be a new IPv6 address whose IPv6 pieces are all 0.
  Ipv6Address address;
  auto& pieces = address.pieces;
  // 2. Let pieceIndex be 0.
  std::size_t piece_index = 0;
  // 3. Let compress be null.
  std::optional<std::size_t> compress;
  // 4. Let pointer be a pointer for input.
  std::size_t pointer = 0;
  const auto c = [&]() -> int {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
  };
  const auto remaining_starts_with = [&](char ch) {
    return pointer + 1 < input.size() && input[pointer + 1] == ch;
  };
  // 5. If c is U+003A (:), then:
  if (c() == ':') {
    // 1. If remaining does not start with U+003A (:), IPv6-invalid-compression validation
    //    error, return failure.
    if (!remaining_starts_with(':')) return std::nullopt;
    // 2. Increase pointer by 2.
    pointer += 2;
    // 3. Increase pieceIndex by 1 and then set compress to pieceIndex.
    compress = ++piece_index;
  }
  // 6. While c is not the EOF code point:
  while (c() != -1) {
    // 1. If pieceIndex is 8, IPv6-too-many-pieces validation error, return failure.
    if (piece_index == 8) return std::nullopt;
    // 2. If c is U+003A (:), then:
    if (c() == ':') {
      // 1. If compress is non-null, IPv6-multiple-compression validation error, return
      //    failure.
      if (compress) return std::nullopt;
      // 2. Increase pointer and pieceIndex by 1, set compress to pieceIndex, and then
      //    continue.
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    // 3. Let value and length be 0.
    std::uint32_t value = 0;
    std::size_t length = 0;
    // 4. While length is less than 4 and c is an ASCII hex digit, set value to
    //    value × 0x10 + c interpreted as hexadecimal number, and increase pointer and
    //    length by 1.
    while (length < 4 && c() != -1 && is_hex_digit(static_cast<char>(c()))) {
      value = value * 0x10 + static_cast<std::uint32_t>(hex_value(static_cast<char>(c())));
      ++pointer;
      ++length;
    }
    // 5. If c is U+002E (.), then:
    if (c() == '.') {
      // 1. If length is 0, IPv4-in-IPv6-invalid-code-point validation error, return
      //    failure.
      if (length == 0) return std::nullopt;
      // 2. Decrease pointer by length.
      pointer -= length;
      // 3. If pieceIndex is greater than 6, IPv4-in-IPv6-too-many-pieces validation error,
      //    return failure.
      if (piece_index > 6) return std::nullopt;
      // 4. Let numbersSeen be 0.
      int numbers_seen = 0;
      // 5. While c is not the EOF code point:
      while (c() != -1) {
        // 1. Let ipv4Piece be null.
        std::optional<std::uint32_t> ipv4_piece;
        // 2. If numbersSeen is greater than 0, then: if c is a U+002E (.) and numbersSeen
        //    is less than 4, then increase pointer by 1; otherwise,
        //    IPv4-in-IPv6-invalid-code-point validation error, return failure.
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        // 3. If c is not an ASCII digit, IPv4-in-IPv6-invalid-code-point validation error,
        //    return failure.
        if (c() == -1 || !is_digit(static_cast<char>(c()))) return std::nullopt;
        // 4. While c is an ASCII digit:
        while (c() != -1 && is_digit(static_cast<char>(c()))) {
          // 1. Let number be c interpreted as decimal number.
          const auto number = static_cast<std::uint32_t>(c() - '0');
          // 2. If ipv4Piece is null, then set ipv4Piece to number. Otherwise, if ipv4Piece
          //    is 0, IPv4-in-IPv6-invalid-code-point validation error, return failure.
          //    Otherwise, set ipv4Piece to ipv4Piece × 10 + number.
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          // 3. If ipv4Piece is greater than 255, IPv4-in-IPv6-out-of-range-part validation
          //    error, return failure.
          if (*ipv4_piece > 255) return std::nullopt;
          // 4. Increase pointer by 1.
          ++pointer;
        }
        // 5. Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece.
        pieces[piece_index] = static_cast<std::uint16_t>(pieces[piece_index] * 0x100 + *ipv4_piece);
        // 6. Increase numbersSeen by 1.
        ++numbers_seen;
        // 7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      // 6. If numbersSeen is not 4, IPv4-in-IPv6-too-few-parts validation error, return
      //    failure.
      if (numbers_seen != 4) return std::nullopt;
      // 7. Break.
      break;
    }
    // 6. Otherwise, if c is U+003A (:):
    if (c() == ':') {
      // 1. Increase pointer by 1.
      ++pointer;
      // 2. If c is the EOF code point, IPv6-invalid-code-point validation error, return
      //    failure.
      if (c() == -1) return std::nullopt;
    }
    // 7. Otherwise, if c is not the EOF code point, IPv6-invalid-code-point validation
    //    error, return failure.
    else if (c() != -1) {
      return std::nullopt;
    }
    // 8. Set address[pieceIndex] to value.
    pieces[piece_index] = static_cast<std::uint16_t>(value);
    // 9. Increase pieceIndex by 1.
    ++piece_index;
  }
  // 7. If compress is non-null, then:
  if (compress) {
    // 1. Let swaps be pieceIndex − compress.
    std::size_t swaps = piece_index - *compress;
    // 2. Set pieceIndex to 7.
    piece_index = 7;
    // 3. While pieceIndex is not 0 and swaps is greater than 0, swap address[pieceIndex]
    //    with address[compress + swaps − 1], and then decrease both pieceIndex and swaps
    //    by 1.
    while (piece_index != 0 && swaps > 0) {
      std::swap(pieces[piece_index], pieces[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  }
  // 8. Otherwise, if compress is null and pieceIndex is not 8, IPv6-too-few-pieces
  //    validation error, return failure.
  else if (piece_index != 8) {
    return std::nullopt;
  }
  // 9. Return address.
  return address;
}

// https://url.whatwg.org/#concept-opaque-host-parser
std::optional<OpaqueHost> parse_opaque_host(std::string_view input) {
  // 1. If input contains a forbidden host code point, host-invalid-code-point validation
  //    error, return failure. (Every forbidden host code point is ASCII.)
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // 2-3. Invalid-URL-unit validation errors. (Skipped: validation errors are not reported.)
  // 4. Return the result of running UTF-8 percent-encode on input using the C0 control
  //    percent-encode set.
  return OpaqueHost{utf8_percent_encode(input, PercentEncodeSet::c0_control)};
}

// https://url.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(Ipv4Address address) {
  // 1-4. The four bytes, most significant first, in decimal, joined by U+002E (.).
  std::string output;
  for (int shift = 24; shift >= 0; shift -= 8) {
    output += std::to_string((address.value >> shift) & 0xFF);
    if (shift != 0) output.push_back('.');
  }
  return output;
}

// https://url.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const Ipv6Address& address) {
  const auto& pieces = address.pieces;
  // 1. Let output be the empty string.
  std::string output;
  // 2. Let compress be an index to the first IPv6 piece in the first longest sequences of
  //    address's IPv6 pieces that are 0.
  // 3. If there is no sequence of address's IPv6 pieces that are 0 that is longer than 1,
  //    then set compress to null.
  std::optional<std::size_t> compress;
  std::size_t longest = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && pieces[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }
  // 4. Let ignore0 be false.
  bool ignore0 = false;
  // 5. For each pieceIndex in the range 0 to 7, inclusive:
  for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
    // 1. If ignore0 is true and address[pieceIndex] is 0, then continue.
    if (ignore0 && pieces[piece_index] == 0) continue;
    // 2. Otherwise, if ignore0 is true, set ignore0 to false.
    ignore0 = false;
    // 3. If compress is pieceIndex, then: append "::" if pieceIndex is 0 and U+003A (:)
    //    otherwise; set ignore0 to true and continue.
    if (compress == piece_index) {
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    // 4. Append address[pieceIndex], represented as the shortest possible lowercase
    //    hexadecimal number, to output.
    static constexpr char kHex[] = "0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (pieces[piece_index] >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        output.push_back(kHex[digit]);
        started = true;
      }
    }
    // 5. If pieceIndex is not 7, then append U+003A (:) to output.
    if (piece_index != 7) output.push_back(':');
  }
  // 6. Return output.
  return output;
}

// https://url.whatwg.org/#concept-host-serializer
std::string serialize_host(const Host& host) {
  struct Serializer {
    // 1. If host is an IPv4 address, return the result of running the IPv4 serializer.
    std::string operator()(const Ipv4Address& a) const { return serialize_ipv4(a); }
    // 2. Otherwise, if host is an IPv6 address, return U+005B ([), followed by the IPv6
    //    serializer's result, followed by U+005D (]).
    std::string operator()(const Ipv6Address& a) const { return "[" + serialize_ipv6(a) + "]"; }
    // 3. Otherwise, host is a domain, opaque host, or empty host, return host.
    std::string operator()(const Domain& d) const { return d.ascii; }
    std::string operator()(const OpaqueHost& h) const { return h.text; }
    std::string operator()(const EmptyHost&) const { return {}; }
  };
  return std::visit(Serializer{}, host.value);
}

}  // namespace velmora::url
