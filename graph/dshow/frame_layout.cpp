/*
 * Computes row and frame sizes for both grabbed formats and rewrites a sample row by row into the
 * output layout. The sizes all derive from the width and height given at construction, and convert
 * uses the same strides, so a buffer of outputBytes fits exactly.
 */
#include "frame_layout.h"

namespace zedx::dshow {

namespace {

// Rounds up to a multiple of 4: 15 becomes 16, while 16 stays.
std::size_t paddedTo4(std::size_t bytes) {
  return (bytes + 3) & ~std::size_t{3};
}

}  // namespace

FrameLayout::FrameLayout(GrabbedFormat format, int width, int height,
                         bool bottomUp)
    : format(format),
      frameWidth(width),
      frameHeight(height),
      bottomUp(bottomUp) {}

std::size_t FrameLayout::grabbedStride() const {
  const std::size_t w = static_cast<std::size_t>(frameWidth);
  // YUY2 stores whole pairs of 4 bytes, so an odd width is rounded up: width 5 takes 3 pairs, 12
  // bytes, against 16 for RGB24.
  return format == GrabbedFormat::Bgr24 ? paddedTo4(3 * w)
                                        : paddedTo4(2 * ((w + 1) / 2) * 2);
}

std::size_t FrameLayout::grabbedBytes() const {
  return grabbedStride() * static_cast<std::size_t>(frameHeight);
}

std::size_t FrameLayout::outputStride() const {
  return paddedTo4(3 * static_cast<std::size_t>(frameWidth));
}

std::size_t FrameLayout::outputBytes() const {
  return outputStride() * static_cast<std::size_t>(frameHeight);
}

bool FrameLayout::convert(const std::uint8_t* source, std::size_t sourceBytes,
                          std::uint8_t* target) const {
  // A short sample is refused before anything is written to target.
  if (source == nullptr || sourceBytes < grabbedBytes()) return false;
  const std::size_t inStride = grabbedStride();
  const std::size_t outStride = outputStride();
  for (int row = 0; row < frameHeight; ++row) {
    const int sourceRow = bottomUp ? frameHeight - 1 - row : row;
    const std::uint8_t* in =
        source + static_cast<std::size_t>(sourceRow) * inStride;
    std::uint8_t* out = target + static_cast<std::size_t>(row) * outStride;
    if (format == GrabbedFormat::Bgr24) {
      for (int x = 0; x < frameWidth; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    } else {
      // Each pixel takes the chroma of its pair.
      for (int x = 0; x < frameWidth; ++x, out += 3) {
        // For x = 3 the pair starts at byte 4; its byte 2 is the second luma value, and bytes 1
        // and 3 are shared with x = 2.
        const std::uint8_t* pair = in + 4 * (x / 2);
        out[0] = pair[(x % 2) * 2];
        out[1] = pair[1];
        out[2] = pair[3];
      }
    }
    // Padding bytes hold nothing; zero keeps them deterministic.
    for (std::size_t pad = 3 * static_cast<std::size_t>(frameWidth);
         pad < outStride; ++pad) {
      target[static_cast<std::size_t>(row) * outStride + pad] = 0;
    }
  }
  return true;
}

}  // namespace zedx::dshow
