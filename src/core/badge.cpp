#include "core/badge.hpp"

#include <algorithm>
#include <cmath>

#include "core/base64.hpp"
#include "core/identity.hpp"
#include "core/text.hpp"

namespace velmora::badge {

namespace {

// The measures below are those of the 32-pixel canvas; other sides scale them.
constexpr std::uint32_t kCanvasSide = 32;
constexpr std::uint32_t kScaledSide = 28;

// The dot: centre, outer radius (coverage falls from 1 to 0 over its last pixel) and colour.
constexpr float kDotX = 23.899494f;
constexpr float kDotY = 8.100505f;
constexpr float kDotRadius = 8.18f;
constexpr std::uint8_t kDotColour[4] = {232, 38, 43, 255};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void paint_dot(RgbaImage& canvas) {
  // 1 on the 32-pixel canvas, which the scaling then leaves exactly as it is.
  const float scale = static_cast<float>(canvas.width) / static_cast<float>(kCanvasSide);
  const float centre_x = kDotX * scale;
  const float centre_y = kDotY * scale;
  const float radius = kDotRadius * scale;
  for (std::uint32_t y = 0; y < canvas.height; ++y) {
    for (std::uint32_t x = 0; x < canvas.width; ++x) {
      // Single-precision throughout, so that every build blends the edge pixels alike.
      const float dx = static_cast<float>(x) + 0.5f - centre_x;
      const float dy = static_cast<float>(y) + 0.5f - centre_y;
      const float coverage = std::clamp(radius - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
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
  // The canvas is the source's side for a square source (32 for the shipped icon).
  const std::uint32_t side = w == h && w > 0 ? w : kCanvasSide;
  const std::uint32_t scaled = side * kScaledSide / kCanvasSide;
  const std::uint32_t top = side - scaled;
  RgbaImage canvas = RgbaImage::transparent(side, side);
  for (std::uint32_t y = 0; y < scaled; ++y) {
    const std::uint32_t row = y * h / scaled;
    for (std::uint32_t x = 0; x < scaled; ++x) {
      const std::uint32_t column = x * w / scaled;
      std::copy_n(source->pixels.begin() + static_cast<std::ptrdiff_t>(source->offset(column, row)), 4,
                  canvas.pixels.begin() + static_cast<std::ptrdiff_t>(canvas.offset(x, y + top)));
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

Result<std::vector<RgbaImage>> tray_icon_other_sizes(bool unread) {
  const auto compose_all = [](bool dot) -> Result<std::vector<RgbaImage>> {
    std::vector<RgbaImage> images;
    for (const std::string_view png : {kTrayPng16, kTrayPng22, kTrayPng24, kTrayPng48, kTrayPng64}) {
      images.push_back(TRY(compose_tray_icon(bytes_of(png), dot)));
    }
    return images;
  };
  // Composed once for each state, as tray_icon_image is.
  if (unread) {
    static const Result<std::vector<RgbaImage>> with_dot = compose_all(true);
    return with_dot;
  }
  static const Result<std::vector<RgbaImage>> plain = compose_all(false);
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
