#include "tests/support/thumbnail.h"

#include <algorithm>
#include <cmath>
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
  const int block = std::max(kSmallestBlock, (width + kColumns - 1) / kColumns);
  const int columns = width / block;
  const int rows = height / block;
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  values.assign(static_cast<std::size_t>(3) * columns * rows, 0.0f);
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(columns));
  float* out = values.data();
  for (int p = 0; p < 3; ++p) {
    const std::uint8_t* pixels = rgb + p * plane;
    for (int r = 0; r < rows; ++r) {
      std::fill(sums.begin(), sums.end(), 0);
      for (int y = r * block; y < (r + 1) * block; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * width;
        for (int c = 0; c < columns; ++c) {
          for (int x = c * block; x < (c + 1) * block; ++x) sums[c] += row[x];
        }
      }
      for (int c = 0; c < columns; ++c) {
        *out++ =
            static_cast<float>(sums[c]) / static_cast<float>(block * block);
      }
    }
  }
}

double Thumbnail::distance(const Thumbnail& other) const {
  if (values.size() != other.values.size() || values.empty()) {
    return std::numeric_limits<double>::infinity();
  }
  double sum = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    sum += std::fabs(values[i] - other.values[i]);
  }
  return sum / static_cast<double>(values.size());
}

}  // namespace qf_test
