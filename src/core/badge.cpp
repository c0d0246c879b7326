#include "core/badge.hpp"

#include <algorithm>
#include <cmath>

#include "core/base64.hpp"
#include "core/identity.hpp"
#include "core/text.hpp"

namespace velmora::badge {

namespace {

// The canvas, the scaled icon's side and where it sits on the canvas.
constexpr std::uint32_t kCanvasSide = 32;
constexpr std::uint32_t kScaledSide = 28;
constexpr std::uint32_t kScaledTop = 4;

// The dot: centre, outer radius (coverage falls from 1 to 0 over its last pixel) and colour.
constexpr float kDotX = 23.899494f;
constexpr float kDotY = 8.100505f;
constexpr float kDotRadius = 8.18f;
constexpr std::uint8_t kDotColour[4] = {232, 38, 43, 255};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void paint_dot(RgbaImage& canvas) {
  for (std::uint32_t y = 0; y < canvas.height; ++y) {
    for (std::uint32_t x = 0; x < canvas.width; ++x) {
      // Single-precision throughout, so that every build blends the edge pixels alike.
      const float dx = static_cast<float>(x) + 0.5f - kDotX;
      const float dy = static_cast<float>(y) + 0.5f - kDotY;
      const float coverage = std::clamp(kDotRadius - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
      if (!(coverage > 0.0f)) continue;
      const std::size_t i = canvas.offset(x, y);
      for (int c = 0; c < 4; ++c) {
        // std::round rounds halves away from zero.
        const float blended = std::round(kDotColour[c] * coverage + canvas.pixels[i + c] * (1.0f - coverage));
        canvas.pixels[i + c] = static_cast<std::uint8_t>(std::clamp(blended, 0.0f, 255.0f));
      }
    }
  }
}

}  // namespace

Result<RgbaImage> compose_tray_icon(std::span<const std::uint8_t> png, bool unread) {
  auto source = decode_png(png);
  if (!source) return fail(std::string(kTrayIconError));
  if (!unread) return std::move(*source);

  const std::uint32_t w = source->width;
  const std::uint32_t h = source->height;
  RgbaImage canvas = RgbaImage::transparent(kCanvasSide, kCanvasSide);
  for (std::uint32_t y = 0; y < kScaledSide; ++y) {
    const std::uint32_t row = y * h / kScaledSide;
    for (std::uint32_t x = 0; x < kScaledSide; ++x) {
      const std::uint32_t column = x * w / kScaledSide;
      std::copy_n(source->pixels.begin() + static_cast<std::ptrdiff_t>(source->offset(column, row)), 4,
                  canvas.pixels.begin() + static_cast<std::ptrdiff_t>(canvas.offset(x, y + kScaledTop)));
    }
  }
  paint_dot(canvas);
  return canvas;
}

Result<RgbaImage> tray_icon_image(bool unread) {
  // Composed once for each of the two states: every badge change asks for one of them.
  if (unread) {
    static const Result<RgbaImage> with_dot = compose_tray_icon(bytes_of(kTrayPng), true);
    return with_dot;
  }
  static const Result<RgbaImage> plain = compose_tray_icon(bytes_of(kTrayPng), false);
  return plain;
}

std::optional<RgbaImage> overlay_image(std::uint32_t count, std::string_view image) {
  if (count == 0 || !image.starts_with(kPngDataUrlPrefix)) return std::nullopt;
  auto bytes = base64::decode(image.substr(kPngDataUrlPrefix.size()));
  if (!bytes) return std::nullopt;
  return decode_png(*bytes);
}

RgbaImage icon_with_overlay(const RgbaImage& icon, const RgbaImage& overlay) {
  RgbaImage out = icon;
  const std::uint32_t w = std::max<std::uint32_t>(icon.width / 2, 1);
  const std::uint32_t h = std::max<std::uint32_t>(icon.height / 2, 1);
  const RgbaImage scaled = overlay.width == w && overlay.height == h ? overlay : resize(overlay, w, h);
  draw_over(out, scaled, static_cast<std::int64_t>(icon.width) - w, static_cast<std::int64_t>(icon.height) - h);
  return out;
}

std::string tray_tooltip(std::uint32_t count) {
  std::string text(identity::kProductName);
  if (count == 0) return text;
  // TRANSLATORS: the tray icon's tooltip after the program's name, for a count of unread messages.
  return text + " \u00B7 " + text::tr_plural("{n} unread", "{n} unread", count);
}

}  // namespace velmora::badge
