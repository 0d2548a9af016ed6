/*
 * Interleaves colour planes into packed pixels: a 2 x 1 frame stored as R0 R1 G0 G1 B0 B1 becomes
 * R0 G0 B0 R1 G1 B1.
 */
#include "cli/image.h"

namespace qfcli {

RgbImage packPlanar(const std::uint8_t* planar, int width, int height) {
  RgbImage image(width, height);
  const std::size_t plane =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::uint8_t* red = planar;
  const std::uint8_t* green = planar + plane;
  const std::uint8_t* blue = planar + 2 * plane;
  std::uint8_t* out = image.pixels.data();
  for (std::size_t i = 0; i < plane; ++i) {
    *out++ = red[i];
    *out++ = green[i];
    *out++ = blue[i];
  }
  return image;
}

}  // namespace qfcli
