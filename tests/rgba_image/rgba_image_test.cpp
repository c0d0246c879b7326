// Images as the badge composes them: scaling with straight alpha.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "core/rgba_image.hpp"
#include "support/png.hpp"

namespace velmora {
namespace {

using Pixel = std::array<std::uint8_t, 4>;
using testing::filled;

TEST(RgbaImageResize, TransparentPixelsLendNoColour) {
  RgbaImage two = filled(2, 1, 255, 0, 0);
  two.pixels[4 + 0] = 0;
  two.pixels[4 + 1] = 0;
  two.pixels[4 + 2] = 255;
  two.pixels[4 + 3] = 0;  // blue, but fully transparent
  EXPECT_EQ(resize(two, 1, 1).at(0, 0), (Pixel{255, 0, 0, 128}));
}

}  // namespace
}  // namespace velmora
