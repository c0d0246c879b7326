// The strict JSON reader: any bytes are accepted or refused without a fault, and a document
// it accepts, written out again, reads back to the same value.
#include "core/json.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const auto value = json::parse_strict(fuzz::as_text(data, size));
  if (!value) return 0;
  const std::string written = value->dump();
  const auto again = json::parse_strict(written);
  fuzz::check(again.has_value(), "a document written from an accepted one is refused");
  fuzz::check(*again == *value, "an accepted document changes when written and read again");
  return 0;
}
