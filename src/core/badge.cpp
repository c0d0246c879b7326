#include "core/badge.hpp"

#include <algorithm>
#include <array>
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

// A disc: centre and outer radius in pixels of the canvas it is drawn on.
struct Disc {
  float centre_x;
  float centre_y;
  float radius;
};

// Calls paint(x, y, coverage) for every pixel of a width × height canvas that `disc`
// covers at all: coverage is 1 up to one pixel inside the outer radius and falls linearly
// to 0 at it, measured from the pixel's centre, so the edge is anti-aliased at whatever
// size the disc is drawn.
template <typename Paint>
void for_each_covered_pixel(std::uint32_t width, std::uint32_t height, Disc disc, Paint&& paint) {
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Single-precision throughout, so that every build blends the edge pixels alike.
      const float dx = static_cast<float>(x) + 0.5f - disc.centre_x;
      const float dy = static_cast<float>(y) + 0.5f - disc.centre_y;
      const float coverage = std::clamp(disc.radius - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
      if (coverage > 0.0f) paint(x, y, coverage);
    }
  }
}

void paint_dot(RgbaImage& canvas) {
  // 1 on the 32-pixel canvas, which the scaling then leaves exactly as it is.
  const float scale = static_cast<float>(canvas.width) / static_cast<float>(kCanvasSide);
  const Disc dot{kDotX * scale, kDotY * scale, kDotRadius * scale};
  for_each_covered_pixel(canvas.width, canvas.height, dot, [&](std::uint32_t x, std::uint32_t y, float coverage) {
    const std::size_t i = canvas.offset(x, y);
    for (int c = 0; c < 4; ++c) {
      // std::round rounds halves away from zero.
      const float blended = std::round(kDotColour[c] * coverage + canvas.pixels[i + c] * (1.0f - coverage));
      canvas.pixels[i + c] = static_cast<std::uint8_t>(std::clamp(blended, 0.0f, 255.0f));
    }
  });
}

using Rgb = std::array<std::uint8_t, 3>;

// The page's badge is a disc of one colour with a label of another, every pixel either
// transparent or opaque. The disc's colour is the one most opaque pixels have; the label's
// the commonest of the others, none when every opaque pixel has the disc's.
struct BadgeColours {
  Rgb disc;
  std::optional<Rgb> label;
};

std::optional<BadgeColours> badge_colours(const RgbaImage& overlay) {
  // Sorted and counted in runs rather than in a map: a page may send a million pixels.
  std::vector<std::uint32_t> opaque;
  for (std::size_t i = 0; i < overlay.pixels.size(); i += 4) {
    if (overlay.pixels[i + 3] < 128) continue;
    opaque.push_back(std::uint32_t{overlay.pixels[i]} << 16 | std::uint32_t{overlay.pixels[i + 1]} << 8 |
                     overlay.pixels[i + 2]);
  }
  if (opaque.empty()) return std::nullopt;
  std::ranges::sort(opaque);
  struct Run {
    std::uint32_t colour;
    std::size_t count;
  };
  Run first{opaque[0], 0};
  Run second{opaque[0], 0};  // count 0: no second colour
  for (std::size_t start = 0; start < opaque.size();) {
    std::size_t end = start;
    while (end < opaque.size() && opaque[end] == opaque[start]) ++end;
    const Run run{opaque[start], end - start};
    if (run.count > first.count) {
      second = first;
      first = run;
    } else if (run.count > second.count) {
      second = run;
    }
    start = end;
  }
  const auto rgb = [](std::uint32_t packed) {
    return Rgb{static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 8),
               static_cast<std::uint8_t>(packed)};
  };
  BadgeColours colours{.disc = rgb(first.colour), .label = std::nullopt};
  if (second.count > 0) colours.label = rgb(second.colour);
  return colours;
}

// How much of each pixel of `overlay` is label, as the alpha of an otherwise white image:
// a pixel's colour placed on the line from the disc's colour to the label's, times its
// opacity (so a page that blends the two is read as well as one that does not).
RgbaImage label_mask(const RgbaImage& overlay, const Rgb& disc, const Rgb& label) {
  RgbaImage mask = RgbaImage::transparent(overlay.width, overlay.height);
  float along[3];
  float length_squared = 0;
  for (int c = 0; c < 3; ++c) {
    along[c] = static_cast<float>(label[c]) - static_cast<float>(disc[c]);
    length_squared += along[c] * along[c];
  }
  for (std::uint32_t y = 0; y < overlay.height; ++y) {
    for (std::uint32_t x = 0; x < overlay.width; ++x) {
      const auto p = overlay.at(x, y);
      float t = 0;
      for (int c = 0; c < 3; ++c) t += (static_cast<float>(p[c]) - static_cast<float>(disc[c])) * along[c];
      const float share = std::clamp(t / length_squared, 0.0f, 1.0f) * static_cast<float>(p[3]) / 255.0f;
      const std::size_t i = mask.offset(x, y);
      std::fill_n(mask.pixels.begin() + static_cast<std::ptrdiff_t>(i), 3, std::uint8_t{255});
      mask.pixels[i + 3] = static_cast<std::uint8_t>(std::lround(share * 255.0f));
    }
  }
  return mask;
}

// The label mask at side × side, as shares from 0 to 1. Made smaller, it is averaged over
// each pixel's area. Made larger, it is interpolated between source pixel centres and
// the result sharpened about one half over one target pixel: the label's outline then
// follows the interpolated shape with an anti-aliased edge one pixel wide, where a plain
// enlargement would show each source pixel as a block (or, interpolated alone, a blur
// as wide as the enlargement).
std::vector<float> label_at(const RgbaImage& mask, std::uint32_t side) {
  std::vector<float> shares(std::size_t{side} * side, 0.0f);
  if (side <= mask.width && side <= mask.height) {
    const RgbaImage smaller = resize(mask, side, side);
    for (std::size_t i = 0; i < shares.size(); ++i) shares[i] = static_cast<float>(smaller.pixels[4 * i + 3]) / 255.0f;
    return shares;
  }
  const auto source = [&mask](std::int64_t x, std::int64_t y) {
    x = std::clamp<std::int64_t>(x, 0, mask.width - 1);
    y = std::clamp<std::int64_t>(y, 0, mask.height - 1);
    return static_cast<float>(mask.pixels[mask.offset(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) + 3]) /
           255.0f;
  };
  const float scale_x = static_cast<float>(mask.width) / static_cast<float>(side);
  const float scale_y = static_cast<float>(mask.height) / static_cast<float>(side);
  const float sharpness = 1.0f / std::max(scale_x, scale_y);
  for (std::uint32_t y = 0; y < side; ++y) {
    const float v = (static_cast<float>(y) + 0.5f) * scale_y - 0.5f;
    const float row = std::floor(v);
    const float fy = v - row;
    for (std::uint32_t x = 0; x < side; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) * scale_x - 0.5f;
      const float column = std::floor(u);
      const float fx = u - column;
      const auto cx = static_cast<std::int64_t>(column);
      const auto cy = static_cast<std::int64_t>(row);
      const float top = source(cx, cy) * (1 - fx) + source(cx + 1, cy) * fx;
      const float bottom = source(cx, cy + 1) * (1 - fx) + source(cx + 1, cy + 1) * fx;
      const float share = top * (1 - fy) + bottom * fy;
      shares[std::size_t{y} * side + x] = std::clamp((share - 0.5f) * sharpness + 0.5f, 0.0f, 1.0f);
    }
  }
  return shares;
}

}  // namespace

RgbaImage badge_at(const RgbaImage& overlay, std::uint32_t side) {
  RgbaImage badge = RgbaImage::transparent(side, side);
  const auto colours = badge_colours(overlay);
  if (!colours || side == 0) return badge;
  std::vector<float> label;
  if (colours->label) label = label_at(label_mask(overlay, colours->disc, *colours->label), side);
  const Rgb& disc = colours->disc;
  const Rgb label_colour = colours->label.value_or(disc);
  const float half = static_cast<float>(side) / 2.0f;
  for_each_covered_pixel(side, side, Disc{half, half, half}, [&](std::uint32_t x, std::uint32_t y, float coverage) {
    const float share = label.empty() ? 0.0f : label[std::size_t{y} * side + x];
    const std::size_t i = badge.offset(x, y);
    for (int c = 0; c < 3; ++c) {
      const float mixed = disc[c] + (static_cast<float>(label_colour[c]) - disc[c]) * share;
      badge.pixels[i + c] = static_cast<std::uint8_t>(std::clamp(std::round(mixed), 0.0f, 255.0f));
    }
    badge.pixels[i + 3] = static_cast<std::uint8_t>(std::round(coverage * 255.0f));
  });
  return badge;
}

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
  const std::uint32_t side = std::max<std::uint32_t>(std::min(icon.width, icon.height) / 2, 1);
  draw_over(out, badge_at(overlay, side), static_cast<std::int64_t>(icon.width) - side,
            static_cast<std::int64_t>(icon.height) - side);
  return out;
}

std::string tray_tooltip(std::uint32_t count) {
  std::string text(identity::kProductName);
  if (count == 0) return text;
  // TRANSLATORS: the tray icon's tooltip after the program's name, for a count of unread messages.
  return text + " \u00B7 " + text::tr_plural("{n} unread", "{n} unread", count);
}

}  // namespace velmora::badge
