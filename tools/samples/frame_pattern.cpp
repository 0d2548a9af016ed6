/*
 * Paints synthetic pictures that carry their own frame number, and recovers that number from
 * pixels that have been through a lossy codec. The top half is a grid of black and white cells
 * holding index and check bits, the bottom left a flat colour, the bottom right a moving texture.
 * Painter and readers take their rectangles from the same layout functions, so a change there
 * moves both sides together. The readers look only at the inner part of an area, where blur from
 * its edges matters least. No state is kept between calls.
 */
#include "tools/samples/frame_pattern.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "tools/samples/sample_maker.h"

namespace qf_samples {
namespace {

// Cell means below kBlackBelow read as 0, above kWhiteAbove as 1; anything
// between means the picture is not a readable stamp.
constexpr int kBlackBelow = 85;
constexpr int kWhiteAbove = 170;

// The smallest picture whose cells have an inner part at all.
constexpr int kMinWidth = 2 * kStampColumns;
constexpr int kMinHeight = 4 * kStampRows;

}  // namespace

// Multiplying before dividing lets neighbouring cells share an edge, so no gap appears when the
// size is not a multiple of the grid. At width 100, column 0 spans 0 to 12 and column 1 spans 12
// to 25.
PixelRect stampCell(int width, int height, int bit) {
  const int column = bit % kStampColumns;
  const int row = bit / kStampColumns;
  const int stampHeight = height / 2;
  return {column * width / kStampColumns, row * stampHeight / kStampRows,
          (column + 1) * width / kStampColumns,
          (row + 1) * stampHeight / kStampRows};
}

PixelRect colourArea(int width, int height) {
  return {0, height / 2, width / 2, height};
}

PixelRect textureArea(int width, int height) {
  return {width / 2, height / 2, width, height};
}

// A quarter, rounded down, goes from each side: a side of 12 keeps its middle 6, and a side under
// 4 keeps everything. The two guards act only when a side of r is empty, and then yield one pixel.
PixelRect innerPart(const PixelRect& r) {
  const int w = r.x1 - r.x0;
  const int h = r.y1 - r.y0;
  PixelRect inner{r.x0 + w / 4, r.y0 + h / 4, r.x1 - w / 4, r.y1 - h / 4};
  if (inner.x1 <= inner.x0) inner.x1 = inner.x0 + 1;
  if (inner.y1 <= inner.y0) inner.y1 = inner.y0 + 1;
  return inner;
}

std::uint8_t stampCheck(std::uint32_t index) {
  // CRC-8 (polynomial x^8 + x^2 + x + 1) over the three index bytes, then
  // xor 0x55 so that an all-black picture (index 0, check 0) does not pass.
  std::uint8_t crc = 0;
  // Most significant byte first; bits of index above the lowest 24 do not enter the check.
  for (int shift = 16; shift >= 0; shift -= 8) {
    crc ^= static_cast<std::uint8_t>(index >> shift);
    for (int i = 0; i < 8; ++i) {
      // The bit shifted out stands for x^8, so the xor needs only the lower terms, 0x07.
      crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07
                                                   : crc << 1);
    }
  }
  return crc ^ 0x55;
}

void paintFrame(std::uint8_t* planarRgb, int width, int height,
                std::int64_t index, std::int64_t motion) {
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  std::uint8_t* red = planarRgb;
  std::uint8_t* green = planarRgb + plane;
  std::uint8_t* blue = planarRgb + 2 * plane;
  auto fill = [&](const PixelRect& r, std::uint8_t cr, std::uint8_t cg,
                  std::uint8_t cb) {
    for (int y = r.y0; y < r.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * width;
      for (int x = r.x0; x < r.x1; ++x) {
        red[row + x] = cr;
        green[row + x] = cg;
        blue[row + x] = cb;
      }
    }
  };

  const auto stamp = static_cast<std::uint32_t>(index);
  // The shift drops index bits above the 24th. Index 5 has CRC 0x1B, check 0x4E and so the word
  // 0x0000054E.
  const std::uint32_t word = (stamp << kCheckBits) | stampCheck(stamp);
  const int bits = kIndexBits + kCheckBits;
  for (int bit = 0; bit < bits; ++bit) {
    // Cell 0 takes the word's top bit; readFrameIndex shifts its bits in by the same order.
    const bool set = (word >> (bits - 1 - bit)) & 1u;
    const std::uint8_t v = set ? 255 : 0;
    fill(stampCell(width, height, bit), v, v, v);
  }

  fill(colourArea(width, height), kColourRed, kColourGreen, kColourBlue);

  // Drifting waves and a moving bar: enough change between frames that the
  // encoders produce ordinary motion-compensated P- and B-frames. The wave
  // is separable, so one sine per column and one cosine per row suffice.
  const PixelRect t = textureArea(width, height);
  const double pi = 3.14159265358979323846;
  const auto m = static_cast<double>(motion % 100000);
  std::vector<double> across(static_cast<std::size_t>(t.x1 - t.x0));
  for (int x = t.x0; x < t.x1; ++x) {
    // The pattern moves two pixels left per frame here and, through the cosine below, one pixel
    // down.
    across[x - t.x0] = std::sin(2 * pi * (x + 2 * m) / 23.0);
  }
  // At least 1, because the bar's position is taken modulo span.
  const int span = t.x1 - t.x0 > 0 ? t.x1 - t.x0 : 1;
  const int barWidth = span / 6 + 1;
  // The bar advances three pixels a frame and wraps: with t.x0 at 160 and span 160, motion 53 puts
  // it at 319 and motion 54 at 162.
  const int barStart = t.x0 + static_cast<int>((motion * 3) % span);
  for (int y = t.y0; y < t.y1; ++y) {
    const double down = std::cos(2 * pi * (y - m) / 17.0);
    const std::size_t row = static_cast<std::size_t>(y) * width;
    for (int x = t.x0; x < t.x1; ++x) {
      // v stays within 38 to 218, so v and 255 - v fit a byte without clamping; the blue sum can
      // exceed 255 and is masked.
      const int v = 128 + static_cast<int>(90 * across[x - t.x0] * down);
      const bool bar = x >= barStart && x < barStart + barWidth;
      red[row + x] = static_cast<std::uint8_t>(bar ? 240 : v);
      green[row + x] = static_cast<std::uint8_t>(bar ? 220 : 255 - v);
      blue[row + x] = static_cast<std::uint8_t>(bar ? 30 : (v + y * 2) & 0xff);
    }
  }
}

}  // namespace qf_samples

using qf_samples::PixelRect;

// Expects three planes without row padding. The result is -1 for null, a picture too small, a cell
// of middling brightness or a check that disagrees.
std::int64_t readFrameIndex(const std::uint8_t* planarRgb, int width,
                            int height) {
  if (planarRgb == nullptr || width < qf_samples::kMinWidth ||
      height < qf_samples::kMinHeight) {
    return -1;
  }
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  const int bits = qf_samples::kIndexBits + qf_samples::kCheckBits;
  std::uint32_t word = 0;
  for (int bit = 0; bit < bits; ++bit) {
    const PixelRect r =
        qf_samples::innerPart(qf_samples::stampCell(width, height, bit));
    long sum = 0;
    long count = 0;
    for (int y = r.y0; y < r.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * width;
      for (int x = r.x0; x < r.x1; ++x) {
        const std::size_t i = row + x;
        sum += planarRgb[i] + planarRgb[plane + i] + planarRgb[2 * plane + i];
        count += 3;
      }
    }
    const long mean = sum / count;
    // The limits themselves count as readable: a mean of 85 gives 0 and one of 170 gives 1.
    if (mean > qf_samples::kBlackBelow && mean < qf_samples::kWhiteAbove) {
      return -1;
    }
    word = (word << 1) | (mean >= qf_samples::kWhiteAbove ? 1u : 0u);
  }
  const std::uint32_t index = word >> qf_samples::kCheckBits;
  const auto check = static_cast<std::uint8_t>(word & 0xff);
  if (qf_samples::stampCheck(index) != check) return -1;
  return index;
}

// With repeatEvery 3, frames 2, 5 and 8 show the picture before them, so frame 5 yields firstIndex
// + 4. The rule must agree with isRepeatFrame in the sample writer.
std::int64_t expectedIndex(const SampleSpec& spec, std::int64_t frame) {
  if (frame < 0 || frame >= spec.frames) return -1;
  const int every = spec.repeatEvery;
  if (every >= 2 && frame % every == every - 1) {
    return spec.firstIndex + frame - 1;
  }
  return spec.firstIndex + frame;
}

// Each pixel has to lie within the tolerance, bounds included; a single outlier fails the picture,
// since nothing is averaged.
bool colourAreaMatches(const std::uint8_t* planarRgb, int width, int height,
                       int tolerance) {
  if (planarRgb == nullptr || width < 4 || height < 4) return false;
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  const PixelRect r =
      qf_samples::innerPart(qf_samples::colourArea(width, height));
  auto near = [tolerance](int value, int wanted) {
    return value >= wanted - tolerance && value <= wanted + tolerance;
  };
  for (int y = r.y0; y < r.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width;
    for (int x = r.x0; x < r.x1; ++x) {
      const std::size_t i = row + x;
      if (!near(planarRgb[i], kColourRed) ||
          !near(planarRgb[plane + i], kColourGreen) ||
          !near(planarRgb[2 * plane + i], kColourBlue)) {
        return false;
      }
    }
  }
  return true;
}
