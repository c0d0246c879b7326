/*
 * Decodes PNG bytes with spng into straight-alpha RGBA under size limits, scales images by area
 * averaging, and composites one image over another. resize weights colour by alpha while summing
 * and divides it back out afterwards. draw_over blends each covered pixel source-over and skips
 * source pixels that are fully transparent.
 */
#include "core/rgba_image.hpp"

#include <spng.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmora {

namespace {

// Lets unique_ptr free the spng context on every return path of decode_png.
struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// The overlap of [a0, a1) with [b0, b1).
double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

// Rounds to the nearest value and clamps, so floating-point overshoot never wraps around 0 or 255.
std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
  if (!ctx) return std::nullopt;
  if (spng_set_image_limits(ctx.get(), kMaxDecodedSide, kMaxDecodedSide) != 0) return std::nullopt;
  // Ancillary chunks are never used here, so a large one is refused rather than cached.
  if (spng_set_chunk_limits(ctx.get(), std::size_t{1} << 20, std::size_t{4} << 20) != 0) return std::nullopt;
  if (spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0) return std::nullopt;
  spng_ihdr header{};
  if (spng_get_ihdr(ctx.get(), &header) != 0) return std::nullopt;
  std::size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return std::nullopt;
  RgbaImage image{header.width, header.height, std::vector<std::uint8_t>(size)};
  // Requires exactly four bytes per pixel, which is the layout offset and at index into.
  if (size != std::size_t{header.width} * header.height * 4) return std::nullopt;
  // SPNG_DECODE_TRNS applies a tRNS chunk, so palette or colour-key transparency reaches the alpha
  // byte.
  if (spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) {
    return std::nullopt;
  }
  // The image data's last checksum and the end chunk come after the pixels: spng reads them
  // only here, and a file cut short or damaged there would otherwise pass.
  if (spng_decode_chunks(ctx.get()) != 0) return std::nullopt;
  return image;
}

RgbaImage resize(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
  RgbaImage out = RgbaImage::transparent(width, height);
  if (width == 0 || height == 0 || source.width == 0 || source.height == 0) return out;
  const double sx = static_cast<double>(source.width) / width;
  const double sy = static_cast<double>(source.height) / height;
  for (std::uint32_t y = 0; y < height; ++y) {
    const double y0 = y * sy;
    const double y1 = y0 + sy;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double x0 = x * sx;
      const double x1 = x0 + sx;
      double sum[4] = {0, 0, 0, 0};
      double area = 0;
      // Visits source rows from the floor of y0 up to below y1, with the edge rows counting only
      // their overlap. For example, 3 rows scaled to 2 give sy = 1.5, so output row 1 covers [1.5,
      // 3): half of row 1 and all of row 2.
      for (auto v = static_cast<std::uint32_t>(y0); v < source.height && v < y1; ++v) {
        const double wy = overlap(y0, y1, v, v + 1.0);
        for (auto u = static_cast<std::uint32_t>(x0); u < source.width && u < x1; ++u) {
          const double w = wy * overlap(x0, x1, u, u + 1.0);
          const auto p = source.at(u, v);
          const double alpha = p[3] / 255.0;
          // Colour is summed premultiplied by alpha, so a transparent source pixel adds no colour.
          for (int c = 0; c < 3; ++c) sum[c] += w * p[c] * alpha;
          sum[3] += w * p[3];
          area += w;
        }
      }
      // A pixel with no coverage, or only transparent coverage, keeps the zeros transparent() gave
      // it.
      if (area <= 0 || sum[3] <= 0) continue;
      const std::size_t i = out.offset(x, y);
      const double alpha = sum[3] / 255.0;
      // Dividing by alpha = sum[3] / 255 undoes the premultiplication, which gives the
      // alpha-weighted average colour independent of area.
      for (int c = 0; c < 3; ++c) out.pixels[i + c] = to_byte(sum[c] / alpha);
      // Alpha is the coverage-weighted mean of the source alphas.
      out.pixels[i + 3] = to_byte(sum[3] / area);
    }
  }
  return out;
}

void draw_over(RgbaImage& bottom, const RgbaImage& top, std::int64_t x, std::int64_t y) {
  for (std::uint32_t v = 0; v < top.height; ++v) {
    const std::int64_t by = y + v;
    // Skipping rows and columns outside bottom clips negative offsets and overhangs.
    if (by < 0 || by >= bottom.height) continue;
    for (std::uint32_t u = 0; u < top.width; ++u) {
      const std::int64_t bx = x + u;
      if (bx < 0 || bx >= bottom.width) continue;
      const auto src = top.at(u, v);
      if (src[3] == 0) continue;
      const std::size_t i = bottom.offset(static_cast<std::uint32_t>(bx), static_cast<std::uint32_t>(by));
      const double sa = src[3] / 255.0;
      const double da = bottom.pixels[i + 3] / 255.0;
      // sa is positive here, so out_alpha is too and the division below is defined. For example,
      // half-opaque red over opaque white gives out_alpha 1, red 255, and green 127.5, which
      // rounds to 128.
      const double out_alpha = sa + da * (1 - sa);
      for (int c = 0; c < 3; ++c) {
        bottom.pixels[i + c] = to_byte((src[c] * sa + bottom.pixels[i + c] * da * (1 - sa)) / out_alpha);
      }
      bottom.pixels[i + 3] = to_byte(out_alpha * 255.0);
    }
  }
}

}  // namespace velmora
