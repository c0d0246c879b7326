#pragma once
// Sizes and rectangles exchanged between the shell and the host. Logical pixels are
// device-independent; physical pixels are logical pixels times the window's scale factor.

#include <cstdint>

namespace velmora::host {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const LogicalRect&) const = default;
};

}  // namespace velmora::host
