/*
 * Turns an RgbaImage into PNG bytes or a base64 data URL through spng, and builds single-colour
 * images to feed them; filled makes the input, encode_png encodes it and png_data_url wraps the
 * encoded bytes.
 */
#pragma once
// Test images as PNG bytes and PNG data URLs, written with spng (link PkgConfig::SPNG).

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/rgba_image.hpp"

namespace velmora::testing {

// An 8-bit RGBA PNG of `image`.
inline std::vector<std::uint8_t> encode_png(const RgbaImage& image) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  // Keeps the encoded file in memory so that spng_get_png_buffer can hand it back afterwards.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = image.width;
  header.height = image.height;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &header);
  std::vector<std::uint8_t> pixels = image.pixels;
  // For 8-bit RGBA, spng expects width × height × 4 bytes: a 2×3 image needs 24, and any other
  // length leaves error set and png null.
  int error = spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  void* png = error == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
  // The context is freed before the throw, so a failed encode releases it too.
  spng_ctx_free(ctx);
  if (!png) throw std::runtime_error("spng could not encode the test image");
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(png), static_cast<std::uint8_t*>(png) + size);
  std::free(png);
  return bytes;
}

inline std::string png_data_url(const RgbaImage& image) {
  return "data:image/png;base64," + base64::encode(encode_png(image));
}

// A width × height image of one colour.
inline RgbaImage filled(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                        std::uint8_t a = 255) {
  RgbaImage image = RgbaImage::transparent(width, height);
  // Each step of four fills one pixel's red, green, blue and alpha bytes.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = r;
    image.pixels[i + 1] = g;
    image.pixels[i + 2] = b;
    image.pixels[i + 3] = a;
  }
  return image;
}

}  // namespace velmora::testing
