// The page's badge overlay: a PNG data URL, decoded and drawn on the window icon. An input
// that starts with "data:" is the URL as a page sends it; any other input is the PNG's
// bytes, sent as the page would, so that the decoder sees mutated images rather than
// mutated base64. PNG bytes go in twice: as they are, and with every chunk's checksum made
// right, since nearly every mutation of a chunk breaks its checksum and would otherwise
// stop the decoder at the first one. A decoded image is whole and within the size limit,
// the data URL decodes to exactly what its bytes decode to, and the overlay can be drawn on
// any icon.
#include "core/badge.hpp"
#include "core/base64.hpp"
#include "fuzz_check.hpp"

#include <array>
#include <string>
#include <vector>

namespace {

using namespace velmora;

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// `png` with the checksum of each whole chunk after the signature recomputed (a chunk is a
// 4-byte length, 4-byte type, the data and a 4-byte checksum over type and data).
std::vector<std::uint8_t> with_checksums_made_right(std::span<const std::uint8_t> png) {
  std::vector<std::uint8_t> out(png.begin(), png.end());
  std::size_t at = 8;
  while (at + 12 <= out.size()) {
    const std::size_t length = std::size_t{out[at]} << 24 | std::size_t{out[at + 1]} << 16 |
                               std::size_t{out[at + 2]} << 8 | out[at + 3];
    if (length > out.size() - at - 12) break;
    const std::uint32_t crc = crc32(out.data() + at + 4, length + 4);
    for (int i = 0; i < 4; ++i) out[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += length + 12;
  }
  return out;
}

void check_overlay(std::string_view url, const std::optional<RgbaImage>* direct) {
  fuzz::check(!badge::overlay_image(0, url), "an overlay without a count");
  const auto overlay = badge::overlay_image(1, url);
  if (direct) fuzz::check(overlay == *direct, "the data URL and its bytes decode apart");
  if (!overlay) return;
  fuzz::check(overlay->width > 0 && overlay->height > 0 && overlay->width <= kMaxDecodedSide &&
                  overlay->height <= kMaxDecodedSide,
              "a decoded image outside the size limit");
  fuzz::check(overlay->pixels.size() == std::size_t{overlay->width} * overlay->height * 4,
              "a decoded image's pixels do not fill it");
  // The tray icon and a one-pixel icon: the overlay scaled down to a quarter, and to one pixel.
  for (const RgbaImage& icon : {MUST(badge::tray_icon_image(false)), RgbaImage::transparent(1, 1)}) {
    const RgbaImage drawn = badge::icon_with_overlay(icon, *overlay);
    fuzz::check(drawn.width == icon.width && drawn.height == icon.height, "drawing the overlay resized the icon");
  }
}

void check_png(std::span<const std::uint8_t> png) {
  const std::optional<RgbaImage> direct = decode_png(png);
  check_overlay(std::string(badge::kPngDataUrlPrefix) + base64::encode(png), &direct);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  if (text.starts_with("data:")) {
    check_overlay(text, nullptr);
    return 0;
  }
  check_png(std::span(data, size));
  check_png(with_checksums_made_right(std::span(data, size)));
  return 0;
}
