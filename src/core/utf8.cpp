#include "core/utf8.hpp"

namespace velmora::utf8 {
namespace {

// The bytes a sequence starting with `lead` needs after it, and the range its second byte
// must fall in; the narrower ranges exclude overlong forms, surrogates and code points
// above U+10FFFF. Zero `needed` for a byte that cannot start a sequence.
struct Lead {
  int needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  char32_t bits = 0;
};

Lead classify(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {.needed = 1, .bits = byte & 0x1Fu};
  if (byte >= 0xE0 && byte <= 0xEF) {
    return {.needed = 2,
            .lower = static_cast<unsigned char>(byte == 0xE0 ? 0xA0 : 0x80),
            .upper = static_cast<unsigned char>(byte == 0xED ? 0x9F : 0xBF),
            .bits = byte & 0x0Fu};
  }
  if (byte >= 0xF0 && byte <= 0xF4) {
    return {.needed = 3,
            .lower = static_cast<unsigned char>(byte == 0xF0 ? 0x90 : 0x80),
            .upper = static_cast<unsigned char>(byte == 0xF4 ? 0x8F : 0xBF),
            .bits = byte & 0x07u};
  }
  return {};
}

}  // namespace

std::optional<Decoded> decode_first(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto byte = static_cast<unsigned char>(bytes[0]);
  if (byte < 0x80) return Decoded{.code_point = byte, .length = 1};
  Lead lead = classify(byte);
  const auto needed = static_cast<std::size_t>(lead.needed);
  if (needed == 0 || needed >= bytes.size()) return std::nullopt;
  char32_t code_point = lead.bits;
  for (std::size_t k = 1; k <= needed; ++k) {
    const auto next = static_cast<unsigned char>(bytes[k]);
    if (next < lead.lower || next > lead.upper) return std::nullopt;
    code_point = (code_point << 6) | (next & 0x3Fu);
    lead.lower = 0x80;
    lead.upper = 0xBF;
  }
  return Decoded{.code_point = code_point, .length = needed + 1};
}

bool is_valid(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto decoded = decode_first(bytes);
    if (!decoded) return false;
    bytes.remove_prefix(decoded->length);
  }
  return true;
}

std::string_view truncate(std::string_view bytes, std::size_t max_bytes) {
  if (bytes.size() <= max_bytes) return bytes;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
  return bytes.substr(0, end);
}

std::string decode_with_replacement(std::string_view bytes) {
  // Nearly every input is already valid; it then comes back unchanged.
  if (is_valid(bytes)) return std::string(bytes);

  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i++]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      continue;
    }
    Lead lead = classify(byte);
    if (lead.needed == 0) {
      append(out, kReplacementCharacter);
      continue;
    }
    char32_t code_point = lead.bits;
    int seen = 0;
    // A byte outside the expected range ends the sequence unconsumed: it is read again as
    // the start of what follows, so one broken sequence costs one U+FFFD.
    while (seen < lead.needed && i < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i]);
      if (next < lead.lower || next > lead.upper) break;
      code_point = (code_point << 6) | (next & 0x3Fu);
      lead.lower = 0x80;
      lead.upper = 0xBF;
      ++seen;
      ++i;
    }
    append(out, seen == lead.needed ? code_point : kReplacementCharacter);
  }
  return out;
}

void append(std::string& out, char32_t cp) {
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

}  // namespace velmora::utf8
