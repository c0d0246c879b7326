// The application/x-www-form-urlencoded parser and serialiser: the pairs read from any
// bytes, written out and read again, are the same pairs.
#include "core/form_urlencoded.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const auto pairs = url::parse_form_urlencoded(fuzz::as_text(data, size));
  const auto again = url::parse_form_urlencoded(url::serialize_form_urlencoded(pairs));
  fuzz::check(again == pairs, "pairs change when written and read again");
  return 0;
}
