// The unread badge's pictures: the tray icon with its dot, pixel by pixel; the page's
// overlay accepted only as a PNG data URL; the badge drawn on a window icon at its size.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/badge.hpp"
#include "support/png.hpp"

namespace velmora {
namespace {

using Pixel = std::array<std::uint8_t, 4>;
using testing::filled;
using testing::png_data_url;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

RgbaImage source_icon() {
  auto icon = decode_png(bytes_of(badge::kTrayPng));
  EXPECT_TRUE(icon);
  return icon.value_or(RgbaImage{});
}

TEST(TrayIconImage, WithoutUnreadMessagesIsTheBuiltInIcon) {
  const RgbaImage plain = badge::tray_icon_image(false).value();
  EXPECT_EQ(plain.width, 32u);
  EXPECT_EQ(plain.height, 32u);
  EXPECT_EQ(plain, source_icon());
}

// A 32 × 32 icon whose every pixel is different, so that each placement row names the
// one source pixel it must come from.
RgbaImage gradient_icon() {
  RgbaImage icon = RgbaImage::transparent(32, 32);
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      const std::size_t i = icon.offset(x, y);
      icon.pixels[i] = static_cast<std::uint8_t>(x * 8);
      icon.pixels[i + 1] = static_cast<std::uint8_t>(y * 8);
      icon.pixels[i + 2] = 100;
      icon.pixels[i + 3] = static_cast<std::uint8_t>(128 + x + y);
    }
  }
  return icon;
}

TEST(TrayIconImage, WithUnreadMessagesScalesTheIconDownAndPaintsTheDot) {
  const RgbaImage source = gradient_icon();
  auto composed = badge::compose_tray_icon(testing::encode_png(source), true);
  ASSERT_TRUE(composed);
  const RgbaImage& dotted = *composed;
  ASSERT_EQ(dotted.width, 32u);
  ASSERT_EQ(dotted.height, 32u);
  // The shipped icon gets the same treatment.
  const RgbaImage shipped = badge::tray_icon_image(true).value();
  EXPECT_EQ(shipped.at(23, 8), (Pixel{232, 38, 43, 255}));
  EXPECT_EQ(shipped.at(0, 0), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(shipped.at(0, 4), source_icon().at(0, 0));

  const Pixel transparent{0, 0, 0, 0};
  const Pixel red{232, 38, 43, 255};
  struct Case {
    const char* name;
    std::uint32_t x, y;
    Pixel expected;
  } cases[] = {
      {"above the scaled icon", 0, 0, transparent},
      {"scaled icon's first pixel", 0, 4, source.at(0, 0)},
      // Source column and row 7 are skipped: 7 · 32 / 28 = 8.
      {"past the first skipped source index", 7, 11, source.at(8, 8)},
      {"scaled icon's last pixel", 27, 31, source.at(30, 30)},
      {"right of the scaled icon, below the dot", 29, 20, transparent},
      {"dot fully covering", 23, 8, red},
      {"dot fully covering the empty margin", 30, 8, red},
      // Row 0 lies above the scaled icon, so the dot's edge there is blended with nothing:
      // round(channel · coverage), coverage = 8.18 − distance to (23.899494, 8.100505),
      // worked out by hand in double precision.
      {"row 0, outside the dot", 20, 0, transparent},
      {"row 0, coverage 0.20973", 21, 0, {49, 8, 9, 53}},
      {"row 0, coverage 0.45172", 22, 0, {105, 17, 19, 115}},
      {"row 0, coverage 0.56900", 23, 0, {132, 22, 24, 145}},
      {"row 0, coverage 0.55581", 24, 0, {129, 21, 24, 142}},
      {"row 0, coverage 0.41281", 25, 0, {96, 16, 18, 105}},
      {"row 0, coverage 0.14692", 26, 0, {34, 6, 6, 37}},
      {"row 0, outside again", 27, 0, transparent},
      {"row 8, right edge, coverage 0.56900", 31, 8, {132, 22, 24, 145}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dotted.at(c.x, c.y), c.expected) << "at " << c.x << "," << c.y;
  }
}

TEST(TrayIconImage, DotEdgeOverTheIconBlendsEveryChannelStraight) {
  // Column 16, row 8: the scaled icon's pixel there is source (18, 4); the dot covers it
  // by 8.18 − hypot(16.5 − 23.899494, 8.5 − 8.100505).
  const RgbaImage source = gradient_icon();
  const RgbaImage dotted = badge::compose_tray_icon(testing::encode_png(source), true).value();
  const double coverage = 8.18 - std::hypot(16.5 - 23.899494, 8.5 - 8.100505);
  ASSERT_GT(coverage, 0.7);
  ASSERT_LT(coverage, 0.8);
  const Pixel under = source.at(18, 4);
  const int dot[4] = {232, 38, 43, 255};
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    EXPECT_EQ(dotted.at(16, 8)[c], std::lround(dot[c] * coverage + under[c] * (1 - coverage)));
  }
  // Just outside the dot's reach the icon is untouched: column 15 of row 8 is source (17, 4).
  EXPECT_EQ(dotted.at(15, 8), source.at(17, 4));
}

TEST(TrayIconImage, ABrokenIconIsRefusedWithItsMessage) {
  std::string truncated(badge::kTrayPng.substr(0, badge::kTrayPng.size() / 2));
  for (const std::string& png : {truncated, std::string("not a png")}) {
    auto composed = badge::compose_tray_icon(bytes_of(png), true);
    ASSERT_FALSE(composed);
    EXPECT_EQ(composed.error().message, "tray icon is not a valid PNG");
  }
}

TEST(OverlayImage, OnlyAPngDataUrlWithACountGivesAnOverlay) {
  const RgbaImage badge16 = filled(16, 16, 200, 10, 20);
  const std::string valid = png_data_url(badge16);
  const std::string payload = valid.substr(badge::kPngDataUrlPrefix.size());
  const std::string not_png = "data:image/png;base64," + base64::encode(std::string_view("GIF89a not a png"));
  const auto png = testing::encode_png(badge16);
  const std::string truncated = "data:image/png;base64," + base64::encode(std::span(png).first(png.size() - 20));
  struct Case {
    const char* why;
    std::uint32_t count;
    std::string image;
    bool shown;
  } cases[] = {
      {"count and a PNG", 3, valid, true},
      {"no count: the image is ignored", 0, valid, false},
      {"empty image", 12, "", false},
      {"JPEG named in the prefix", 3, "data:image/jpeg;base64," + payload, false},
      {"prefix in upper case", 3, "data:image/PNG;base64," + payload, false},
      {"line break inside the base64", 3, "data:image/png;base64," + payload.substr(0, 20) + "\n" + payload.substr(20), false},
      {"last character missing", 3, valid.substr(0, valid.size() - 1), false},
      {"only the prefix", 3, "data:image/png;base64,", false},
      {"shorter than the prefix", 3, "data:image/png", false},
      {"base64 of something else", 3, not_png, false},
      {"PNG cut short", 3, truncated, false},
      // A page could otherwise have gigabytes allocated by a few header bytes.
      {"wider than the decoder allows", 3, png_data_url(filled(kMaxDecodedSide + 1, 1, 0, 0, 0)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto overlay = badge::overlay_image(c.count, c.image);
    ASSERT_EQ(overlay.has_value(), c.shown);
    if (overlay) {
      EXPECT_EQ(*overlay, badge16);
    }
  }
}

// A badge as the page draws it: a side × side disc in the page's red, hard-edged (every
// pixel transparent or opaque), with the white label pixels `is_label` picks.
constexpr Pixel kPageRed{255, 59, 48, 255};
constexpr Pixel kWhite{255, 255, 255, 255};

RgbaImage page_badge(std::uint32_t side, const std::function<bool(std::uint32_t, std::uint32_t)>& is_label) {
  RgbaImage image = RgbaImage::transparent(side, side);
  const double half = side / 2.0;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      if (std::hypot(x + 0.5 - half, y + 0.5 - half) > half) continue;
      const Pixel& p = is_label(x, y) ? kWhite : kPageRed;
      std::copy(p.begin(), p.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(image.offset(x, y)));
    }
  }
  return image;
}

// The icon sizes the window offers, the smallest making the page's badge smaller and the
// others larger than the page drew it.
constexpr std::uint32_t kIconSides[] = {16, 32, 64, 128, 256};

// The disc is drawn at each icon's size, not enlarged from the page's 16 pixels: compared
// pixel by pixel with a disc filling the bottom-right quarter, its edge a one-pixel ramp of
// coverage. The page's hard disc enlarged would have no partly covered pixel at all.
TEST(WindowIconBadge, DiscIsDrawnAtTheIconsSizeWithAnAntiAliasedEdge) {
  const RgbaImage page = page_badge(16, [](auto, auto) { return false; });
  for (const std::uint32_t side : kIconSides) {
    SCOPED_TRACE("icon " + std::to_string(side));
    const RgbaImage out = badge::icon_with_overlay(RgbaImage::transparent(side, side), page);
    ASSERT_EQ(out.width, side);
    const double radius = side / 4.0;
    const double centre = side - radius;
    int edge_pixels = 0;
    for (std::uint32_t y = 0; y < side; ++y) {
      for (std::uint32_t x = 0; x < side; ++x) {
        const double coverage = std::clamp(radius - std::hypot(x + 0.5 - centre, y + 0.5 - centre), 0.0, 1.0);
        const Pixel got = out.at(x, y);
        ASSERT_NEAR(got[3], 255 * coverage, 1.0) << "at " << x << "," << y;
        if (got[3] > 0) {
          ASSERT_EQ((Pixel{got[0], got[1], got[2], 255}), kPageRed) << "at " << x << "," << y;
        }
        edge_pixels += got[3] > 0 && got[3] < 255;
      }
    }
    // Partly covered pixels all round the edge, more for a larger disc.
    EXPECT_GE(edge_pixels, static_cast<int>(4 * radius)) << "edge pixels";

    // Over an opaque icon: the quarter's corner, outside the disc, is the icon's own.
    const RgbaImage icon = filled(side, side, 10, 20, 30);
    const RgbaImage over = badge::icon_with_overlay(icon, page);
    EXPECT_EQ(over.at(side - 1, side - 1), icon.at(side - 1, side - 1));
    EXPECT_EQ(over.at(side / 2 - 1, side - 1), icon.at(side / 2 - 1, side - 1));
    EXPECT_EQ(over.at(side - side / 4, side - side / 4), kPageRed);
  }
  // An image with nothing opaque in it draws nothing.
  const RgbaImage icon = filled(32, 32, 10, 20, 30);
  EXPECT_EQ(badge::icon_with_overlay(icon, filled(16, 16, 255, 0, 0, 100)), icon);
}

// The label is the page's: its pixels of the second colour, scaled into the disc where
// they were in the page's image, in the page's colours.
TEST(WindowIconBadge, PageLabelIsScaledIntoTheDisc) {
  // A bar two pixels wide, columns 7 and 8, rows 4 to 11: a "1".
  const RgbaImage page = page_badge(16, [](std::uint32_t x, std::uint32_t y) { return x >= 7 && x <= 8 && y >= 4 && y <= 11; });
  for (const std::uint32_t side : kIconSides) {
    SCOPED_TRACE("icon " + std::to_string(side));
    const RgbaImage out = badge::icon_with_overlay(RgbaImage::transparent(side, side), page);
    const std::uint32_t quarter = side / 2;
    const auto at = [&](double page_x, double page_y) {
      return out.at(quarter + static_cast<std::uint32_t>(page_x * quarter / 16),
                    quarter + static_cast<std::uint32_t>(page_y * quarter / 16));
    };
    if (quarter < 16) {
      // Made smaller, the bar blends into the disc: lighter than the disc, not yet white.
      EXPECT_GT(at(8, 8)[1], kPageRed[1]);
      EXPECT_EQ(at(3, 8), kPageRed);
      continue;
    }
    EXPECT_EQ(at(8, 8), kWhite);
    EXPECT_EQ(at(3, 8), kPageRed);
    EXPECT_EQ(at(8, 2), kPageRed) << "above the bar";
    // The bar's width across the middle row, in pixels more white than red.
    int wide = 0;
    for (std::uint32_t x = quarter; x < side; ++x) wide += out.at(x, side - quarter / 2)[1] > (59 + 255) / 2;
    EXPECT_EQ(wide, static_cast<int>(2 * quarter / 16));
  }
}

// A slanting label edge enlarged eight times does not show the page's pixels as 8 × 8
// blocks: its outline moves along a little on every row, through partly covered pixels.
TEST(WindowIconBadge, EnlargedLabelEdgeHasNoBlocks) {
  const RgbaImage page = page_badge(16, [](std::uint32_t x, std::uint32_t y) { return x > y; });
  const RgbaImage out = badge::icon_with_overlay(RgbaImage::transparent(256, 256), page);
  std::set<std::uint8_t> greens;
  std::optional<int> previous;
  for (std::uint32_t y = 128 + 40; y < 128 + 88; ++y) {
    // The first pixel of the row that is more label than disc.
    int first = -1;
    for (std::uint32_t x = 128; x < 256; ++x) {
      const std::uint8_t g = out.at(x, y)[1];
      if (g > kPageRed[1] && g < 255) greens.insert(g);
      if (first < 0 && g > (59 + 255) / 2) first = static_cast<int>(x);
    }
    ASSERT_GE(first, 0) << "row " << y;
    if (previous) {
      EXPECT_LE(std::abs(first - *previous), 2) << "row " << y;
    }
    previous = first;
  }
  EXPECT_GE(greens.size(), 3u) << "the edge is not anti-aliased";
}

TEST(TrayTooltip, NamesTheCount) {
  EXPECT_EQ(badge::tray_tooltip(0), "Velmora");
  EXPECT_EQ(badge::tray_tooltip(3), "Velmora \u00B7 3 unread");
  EXPECT_EQ(badge::tray_tooltip(4294967295u), "Velmora \u00B7 4294967295 unread");
}

}  // namespace
}  // namespace velmora
