// The window-state file reader: any text is accepted or refused without a fault, and an
// accepted table written out and read again is the same table.
#include "core/window_state.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const auto table = window_state::parse_file_text(fuzz::as_text(data, size));
  if (!table) return 0;
  const auto again = window_state::parse_file_text(window_state::to_file_text(*table));
  fuzz::check(again.has_value(), "a written state file is refused");
  fuzz::check(*again == *table, "a state table changes when written and read again");
  return 0;
}
