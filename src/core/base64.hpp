#pragma once
// Base64 with the standard alphabet (RFC 4648 section 4) in its strict form: padding
// present and canonical, pad bits zero, and no whitespace or line breaks anywhere.
// The update public key and signature texts travel in this form.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::base64 {

// The decoded bytes, or nullopt when `text` is not strict base64: a character outside the
// alphabet (including "-", "_", a space or a line break), missing or extra padding,
// padding anywhere but the end, or non-zero bits in the last character before the padding.
// The empty text decodes to no bytes.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

// The strict encoding of `bytes` (padding included).
std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

}  // namespace velmora::base64
