#pragma once
// 8-bit RGBA images as the badge and icon code handles them: straight (not premultiplied)
// alpha, rows top to bottom, four bytes per pixel in the order red, green, blue, alpha.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

  static RgbaImage transparent(std::uint32_t width, std::uint32_t height) {
    return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
  }
  std::size_t offset(std::uint32_t x, std::uint32_t y) const { return 4 * (std::size_t{y} * width + x); }
  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = offset(x, y);
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
  bool operator==(const RgbaImage&) const = default;
};

// Largest width or height decode_png accepts. Images reach the decoder from pages, and a
// few header bytes could otherwise ask for gigabytes of pixels.
inline constexpr std::uint32_t kMaxDecodedSide = 1024;

// The PNG's pixels converted to 8-bit RGBA (any bit depth, colour type, palette and
// transparency chunk), or nullopt when the bytes are not a complete, valid PNG or either
// side exceeds kMaxDecodedSide.
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);

// `source` scaled to width × height by area averaging (on premultiplied values, so
// transparent pixels lend no colour to their neighbours). Sides of 0 give an empty image.
RgbaImage resize(const RgbaImage& source, std::uint32_t width, std::uint32_t height);

// Draws `top` over `bottom` with its top-left corner at (x, y), source-over on straight
// alpha; the parts of `top` outside `bottom` are dropped.
void draw_over(RgbaImage& bottom, const RgbaImage& top, std::int64_t x, std::int64_t y);

}  // namespace velmora
