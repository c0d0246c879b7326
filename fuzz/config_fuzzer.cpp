// The built-in configuration reader (app.config.json): any text is accepted or refused
// without a fault; an accepted one names an absolute application address.
#include "core/config.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const auto config = load_shell_config(fuzz::as_text(data, size), BuildSwitches{});
  if (!config) {
    fuzz::check(!config.error().message.empty(), "a refusal without a reason");
    return 0;
  }
  fuzz::check(!config->app_url.scheme.empty(), "an accepted configuration without a scheme");
  return 0;
}
