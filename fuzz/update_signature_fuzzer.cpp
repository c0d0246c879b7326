// The minisign public-key and signature readers, through the whole verification. Input: the
// public-key text, a newline, the signature text, a newline, the signed bytes. Any input is
// refused or verified without a fault, and a refusal always says why.
#include "core/update_signature.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const auto [key, rest] = fuzz::split_first_line(fuzz::as_text(data, size));
  const auto [signature, bytes] = fuzz::split_first_line(rest);
  for (const auto require : {RequireSignedVersion::no, RequireSignedVersion::yes}) {
    const auto verified = verify_update_signature(
        {.announced_version = "2.0.3", .signature_text = signature, .public_key_text = key,
         .require_signed_version = require},
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!verified) fuzz::check(!verified.error().message.empty(), "a refusal without a reason");
  }
  return 0;
}
