// The release manifest: any text is read, refused or decided on without a fault, for an
// old and a current running version, and an offered release is always newer.
#include "core/update_manifest.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view text = fuzz::as_text(data, size);
  (void)update::parse_update_manifest(text);
  update::UpdateSettings settings;
  settings.platform = {.target = "linux", .arch = "x86_64", .installer_kind = "run"};
  for (const char* current : {"0.0.1", "2.0.2"}) {
    settings.current_version = current;
    const auto decision = update::evaluate_manifest(text, settings);
    if (!decision || !*decision) continue;
    const auto offered = semver::parse((*decision)->version);
    fuzz::check(offered.has_value(), "an offered version that is not SemVer");
    fuzz::check(update::is_newer(*offered, *semver::parse(current)),
                "an offered release that is not newer");
  }
  return 0;
}
