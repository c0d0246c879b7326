// The PNG decoder behind the badge overlay against PngSuite (tests/data/png): every valid
// file decodes at its header's size to the same RGBA pixels as GdkPixbuf's independent
// decoder gives, and every corrupt or truncated file is refused.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/rgba_image.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> suite_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(VELMORA_TESTDATA_DIR) / "png")) {
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t big_endian_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

// GdkPixbuf's decoding of `path` as 8-bit RGBA, rows packed.
std::optional<RgbaImage> reference_decode(const fs::path& path) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbuf) loaded = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!loaded) return std::nullopt;
  g_autoptr(GdkPixbuf) rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  RgbaImage image = RgbaImage::transparent(gdk_pixbuf_get_width(rgba), gdk_pixbuf_get_height(rgba));
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::copy_n(pixels + y * stride, std::size_t{image.width} * 4, image.pixels.begin() + image.offset(0, y));
  }
  return image;
}

TEST(PngSuite, ValidFilesDecodeAsAnIndependentDecoderDoes) {
  int valid = 0;
  for (const fs::path& file : suite_files()) {
    if (file.filename().string().starts_with("x")) continue;
    SCOPED_TRACE(file.filename().string());
    ++valid;
    const auto bytes = read_bytes(file);
    const auto decoded = decode_png(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, big_endian_at(bytes, 16));
    EXPECT_EQ(decoded->height, big_endian_at(bytes, 20));
    const auto reference = reference_decode(file);
    ASSERT_TRUE(reference);
    EXPECT_TRUE(*decoded == *reference);
  }
  EXPECT_EQ(valid, 161);
}

TEST(PngSuite, CorruptFilesAreRefused) {
  int corrupt = 0;
  for (const fs::path& file : suite_files()) {
    if (!file.filename().string().starts_with("x")) continue;
    SCOPED_TRACE(file.filename().string());
    ++corrupt;
    EXPECT_FALSE(decode_png(read_bytes(file)));
  }
  EXPECT_EQ(corrupt, 14);
}

// A valid file cut short after its pixel data: the end chunk missing, or the image data's
// last checksum cut off too.
TEST(PngSuite, AFileCutShortAfterItsPixelsIsRefused) {
  const auto whole = read_bytes(fs::path(VELMORA_TESTDATA_DIR) / "png" / "basn6a08.png");
  ASSERT_TRUE(decode_png(whole));
  for (const std::size_t cut : {12, 14, 16}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(decode_png(std::span(whole).first(whole.size() - cut)));
  }
}

}  // namespace
}  // namespace velmora
