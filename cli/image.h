// Pixel buffers of the program and conversions between the plug-in's layout
// and the one PNG wants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qfcli {

// Packed RGB24: rows top first, 3 bytes a pixel, no padding.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  RgbImage() = default;
  RgbImage(int w, int h, std::uint8_t fill = 0)
      : width(w),
        height(h),
        pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3,
               fill) {}

  std::uint8_t* at(int x, int y) {
    return pixels.data() +
           (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
            static_cast<std::size_t>(x)) *
               3;
  }
  const std::uint8_t* at(int x, int y) const {
    return const_cast<RgbImage*>(this)->at(x, y);
  }
};

// The plug-in's frame layout: three planes R, G, B of width x height bytes.
RgbImage packPlanar(const std::uint8_t* planar, int width, int height);

}  // namespace qfcli
