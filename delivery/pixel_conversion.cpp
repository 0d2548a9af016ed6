#include "delivery/pixel_conversion.h"

#include <cstddef>

namespace quarryflow {

namespace {

std::uint8_t clampToByte(std::int32_t value) {
  if (value < 0) {
    return 0;
  }
  if (value > 255) {
    return 255;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

void convertYCbCrToRgb(std::uint8_t* data, std::uint32_t count) {
  std::uint8_t* first = data;
  std::uint8_t* second = data + static_cast<std::size_t>(count);
  std::uint8_t* third = data + 2 * static_cast<std::size_t>(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t c = static_cast<std::int32_t>(first[i]) - 16;
    const std::int32_t d = static_cast<std::int32_t>(second[i]) - 128;
    const std::int32_t e = static_cast<std::int32_t>(third[i]) - 128;
    // >> on a negative value shifts arithmetically with both supported
    // compilers, which is the rounding down the coefficients assume.
    first[i] = clampToByte((298 * c + 409 * e + 128) >> 8);
    second[i] = clampToByte((298 * c - 100 * d - 208 * e + 128) >> 8);
    third[i] = clampToByte((298 * c + 516 * d + 128) >> 8);
  }
}

}  // namespace quarryflow
