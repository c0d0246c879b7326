// The page's badge overlay: a PNG data URL, decoded and drawn on the window icon. An input
// that starts with "data:" is the URL as a page sends it; any other input is the PNG's
// bytes, sent as the page would, so that the decoder sees mutated images rather than
// mutated base64. A decoded image is whole and within the size limit, the data URL decodes
// to exactly what its bytes decode to, and the overlay can be drawn on any icon.
#include "core/badge_image.hpp"
#include "core/base64.hpp"
#include "fuzz_check.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view text = fuzz::as_text(data, size);
  std::string url;
  std::optional<RgbaImage> direct;
  if (text.starts_with("data:")) {
    url = text;
  } else {
    url = std::string(badge::kPngDataUrlPrefix) + base64::encode(std::span(data, size));
    direct = decode_png(std::span(data, size));
  }
  fuzz::check(!badge::overlay_image(0, url), "an overlay without a count");
  const auto overlay = badge::overlay_image(1, url);
  if (!text.starts_with("data:")) fuzz::check(overlay == direct, "the data URL and its bytes decode apart");
  if (!overlay) return 0;
  fuzz::check(overlay->width > 0 && overlay->height > 0 && overlay->width <= kMaxDecodedSide &&
                  overlay->height <= kMaxDecodedSide,
              "a decoded image outside the size limit");
  fuzz::check(overlay->pixels.size() == std::size_t{overlay->width} * overlay->height * 4,
              "a decoded image's pixels do not fill it");
  // The tray icon and a one-pixel icon: the overlay scaled down to a quarter, and to one pixel.
  for (const RgbaImage& icon : {badge::tray_icon_image(false), RgbaImage::transparent(1, 1)}) {
    const RgbaImage drawn = badge::icon_with_overlay(icon, *overlay);
    fuzz::check(drawn.width == icon.width && drawn.height == icon.height, "drawing the overlay resized the icon");
  }
  return 0;
}
