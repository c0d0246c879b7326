#pragma once
// UTF-8 as every reader of outside text in this program checks and repairs it: validation
// (no overlong forms, no surrogates, nothing above U+10FFFF) and decoding with replacement
// by the Encoding Standard's UTF-8 decoder (https://encoding.whatwg.org/#utf-8-decoder).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::utf8 {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Whether `bytes` are well-formed UTF-8 throughout.
bool is_valid(std::string_view bytes);

// `bytes` with every maximal ill-formed subpart replaced by one U+FFFD (the practice of the
// Encoding Standard and of browsers). A leading U+FEFF is kept as data. The result is
// valid UTF-8; valid input comes back unchanged.
std::string decode_with_replacement(std::string_view bytes);

// A scalar value read from the start of UTF-8 text and the bytes it took.
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// The well-formed sequence at the start of `bytes`; nullopt when `bytes` is empty or starts
// with an ill-formed one.
std::optional<Decoded> decode_first(std::string_view bytes);

// The longest prefix of `bytes` at most `max_bytes` long that does not end inside a
// sequence (its continuation bytes are cut with it).
std::string_view truncate(std::string_view bytes, std::size_t max_bytes);

// Appends the UTF-8 encoding of `code_point` (a scalar value) to `out`.
void append(std::string& out, char32_t code_point);

}  // namespace velmora::utf8
