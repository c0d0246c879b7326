#pragma once
// The unread badge's images and text: the tray icon with or without its red dot, the
// overlay the page draws (checked and decoded here), the badge drawn from it on a window
// icon at the icon's size, and the tray tooltip.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/rgba_image.hpp"

namespace velmora::badge {

// The built-in tray icon: a 32 × 32 RGBA PNG (static/icons/tray.png).
extern const std::string_view kTrayPng;
// The same artwork rendered at the other sizes the tray offers (static/icons/velmora-N.png).
extern const std::string_view kTrayPng16;
extern const std::string_view kTrayPng22;
extern const std::string_view kTrayPng24;
extern const std::string_view kTrayPng48;
extern const std::string_view kTrayPng64;

inline constexpr std::string_view kTrayIconError = "tray icon is not a valid PNG";
inline constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";

// The tray image composed from `png`: the decoded image unchanged without unread
// messages; with them, the image scaled by nearest neighbour to 28 × 28 at column 0, row 4
// of a transparent 32 × 32 canvas, under an anti-aliased red dot centred
// near the top-right corner. A square source of another side S is composed the same way
// with every measure times S / 32 (canvas S × S, icon ⌊7S/8⌋ at the bottom left, the dot's
// centre and radius scaled, its edge still one pixel wide). Fails with kTrayIconError when
// `png` does not decode.
Result<RgbaImage> compose_tray_icon(std::span<const std::uint8_t> png, bool unread);

// compose_tray_icon over the built-in icon, composed on first use of each state and kept
// (a failure too: the icon is part of the program and cannot decode later if it did not now).
Result<RgbaImage> tray_icon_image(bool unread);

// The tray icon at the other sizes panels ask for (16, 22, 24, 48 and 64 pixels; the 32-pixel
// one is tray_icon_image), each composed from the artwork rendered at that size, so a panel
// drawing the icon larger (a high-DPI panel) never scales the 32-pixel image up.
Result<std::vector<RgbaImage>> tray_icon_other_sizes(bool unread);

// The overlay the badge asks for: nothing when `count` is 0, when `image` does not start
// with the exact kPngDataUrlPrefix, when the rest is not strict base64, or when the bytes
// are not a PNG; otherwise the decoded image at its own size.
std::optional<RgbaImage> overlay_image(std::uint32_t count, std::string_view image);

// The badge the page sent in `overlay`, drawn at side × side: a disc filling the square,
// its edge anti-aliased at this size, in the colour most of the overlay's opaque pixels
// have, with the label the overlay carries (its opaque pixels of another colour) scaled
// into it, smoothly both ways. The page's own pixels give only the label, never the
// disc's outline, so a small image makes a large badge without blocks. Transparent when
// the overlay has no opaque pixel.
RgbaImage badge_at(const RgbaImage& overlay, std::uint32_t side);

// `icon` with badge_at(overlay) drawn over its bottom-right quarter at the quarter's side
// (half the icon's shorter side), where a taskbar shows an overlay on a button.
RgbaImage icon_with_overlay(const RgbaImage& icon, const RgbaImage& overlay);

// "Velmora" without unread messages, else "Velmora · <count> unread".
std::string tray_tooltip(std::uint32_t count);

}  // namespace velmora::badge
