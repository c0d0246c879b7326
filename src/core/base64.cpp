#include "core/base64.hpp"

#include <sodium.h>

namespace velmora::base64 {

namespace {

bool in_alphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '/' || c == '=';
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  // libsodium classifies characters with arithmetic meant for values 0-127 and takes some
  // bytes above 0x7F for alphabet characters ("Zm\xC8\x89YmFy" decoded as "foobar"), so
  // anything outside the alphabet is refused before it sees the text.
  for (const char c : text) {
    if (!in_alphabet(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // Every 4 characters carry at most 3 bytes; the decoder checks the length exactly.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // No characters to ignore and no end pointer: the whole text must be strict base64,
  // and libsodium rejects non-zero pad bits and missing or extra padding itself.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(),
                        /*ignore=*/nullptr, &length, /*b64_end=*/nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string encode(std::span<const std::uint8_t> bytes) {
  const std::size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(size, '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(size - 1);  // the size counts the terminating NUL
  return text;
}

std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace velmora::base64
