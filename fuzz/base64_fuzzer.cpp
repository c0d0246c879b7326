// Strict base64: a text that decodes is exactly the encoding of its bytes (one text per
// byte string), and any bytes encode to a text that decodes back to them.
#include "core/base64.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view text = fuzz::as_text(data, size);
  if (const auto bytes = base64::decode(text)) {
    fuzz::check(base64::encode(*bytes) == text, "a decoded text is not the canonical encoding");
  }
  const auto round = base64::decode(base64::encode(std::span(data, size)));
  fuzz::check(round.has_value() && std::equal(round->begin(), round->end(), data, data + size) &&
                  round->size() == size,
              "encoded bytes do not decode back");
  return 0;
}
