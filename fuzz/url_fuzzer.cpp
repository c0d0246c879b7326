// The URL parser. Input: the URL, then optionally a newline and a base URL. A parsed URL
// serialises to an href that parses again to the same href (parse, serialise, parse is
// stable), and every getter works on it.
#include "core/url.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const auto [input, base_text] = fuzz::split_first_line(fuzz::as_text(data, size));
  std::optional<url::Url> base;
  if (!base_text.empty()) base = url::parse(base_text);
  const auto parsed = url::parse(input, base ? &*base : nullptr);
  if (!parsed) return 0;
  const std::string href = url::serialize(*parsed);
  const auto again = url::parse(href);
  fuzz::check(again.has_value(), "the href of a parsed URL does not parse");
  fuzz::check(url::serialize(*again) == href, "parse, serialise, parse is not stable");
  (void)url::origin(*parsed);
  (void)url::serialize(*parsed, url::ExcludeFragment::yes);
  (void)url::serialize_path(*parsed);
  return 0;
}
