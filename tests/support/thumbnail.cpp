/*
 * Reduces a planar RGB frame to block means and measures how far apart two such reductions are.
 * The constructor stores the means plane by plane and row by row in one flat vector, and distance
 * pairs them up by position.
 */
#include "tests/support/thumbnail.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace qf_test {
namespace {

// About this many blocks across, whatever the frame's size, and blocks of
// at least 4 x 4 pixels.
constexpr int kColumns = 88;
constexpr int kSmallestBlock = 4;

}  // namespace

Thumbnail::Thumbnail(const std::uint8_t* rgb, int width, int height) {
  // Rounded up, so there are at most 88 columns: a width of 1920 gives blocks of 22 and 87
  // columns, 320 gives blocks of 4 and 80 columns. Pixels beyond the last whole block are left
  // out.
  const int block = std::max(kSmallestBlock, (width + kColumns - 1) / kColumns);
  const int columns = width / block;
  const int rows = height / block;
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  values.assign(static_cast<std::size_t>(3) * columns * rows, 0.0f);
  std::vector<std::uint32_t> rowSums(static_cast<std::size_t>(columns));
  std::uint32_t* sums = rowSums.data();
  float* out = values.data();
  const float area = static_cast<float>(block * block);
  // Plain pointers: the tests run this on every frame they read, in
  // unoptimised sanitizer builds too.
  for (int p = 0; p < 3; ++p) {
    const std::uint8_t* pixels = rgb + p * plane;
    for (int r = 0; r < rows; ++r) {
      std::fill(sums, sums + columns, 0);
      for (int y = r * block; y < (r + 1) * block; ++y) {
        const std::uint8_t* pixel =
            pixels + static_cast<std::size_t>(y) * width;
        for (int c = 0; c < columns; ++c) {
          std::uint32_t sum = 0;
          for (const std::uint8_t* end = pixel + block; pixel < end; ++pixel) {
            sum += *pixel;
          }
          sums[c] += sum;
        }
      }
      for (int c = 0; c < columns; ++c) {
        *out++ = static_cast<float>(sums[c]) / area;
      }
    }
  }
}

double Thumbnail::distance(const Thumbnail& other) const {
  // A thumbnail without values, default-built or from a frame under 4 pixels on a side, is
  // infinitely far from any other, even another empty one.
  if (values.size() != other.values.size() || values.empty()) {
    return std::numeric_limits<double>::infinity();
  }
  const float* a = values.data();
  const float* b = other.values.data();
  const float* end = a + values.size();
  float sum = 0.0f;
  while (a < end) {
    const float d = *a++ - *b++;
    sum += d < 0 ? -d : d;
  }
  return static_cast<double>(sum) / static_cast<double>(values.size());
}

}  // namespace qf_test
