// The picture layout shared by the writer and the readers of samples.
#pragma once

#include <cstdint>

namespace qf_samples {

struct PixelRect {
  int x0, y0, x1, y1;  // half-open: x0 <= x < x1, y0 <= y < y1
};

inline constexpr int kStampColumns = 8;
inline constexpr int kStampRows = 4;
inline constexpr int kIndexBits = 24;
inline constexpr int kCheckBits = 8;
inline constexpr std::int64_t kMaxIndex = (std::int64_t{1} << kIndexBits) - 1;

// Cell of bit `bit`, 0 = most significant, row by row.
PixelRect stampCell(int width, int height, int bit);
PixelRect colourArea(int width, int height);
PixelRect textureArea(int width, int height);
// The middle half of r in each direction, never empty for a non-empty r.
PixelRect innerPart(const PixelRect& r);

// The 8-bit check stored beside a 24-bit index.
std::uint8_t stampCheck(std::uint32_t index);

// Paints frame `index` into planar R, G, B planes of width x height bytes.
// `motion` moves the texture; writers pass the frame number.
void paintFrame(std::uint8_t* planarRgb, int width, int height,
                std::int64_t index, std::int64_t motion);

}  // namespace qf_samples
