/*
 * Builds 8-bit, three-channel picture frames and moves pixels in and out of them. The factory
 * checks type and size before it allocates anything, then returns a frame whose pixel block is
 * released by its own deleter when the frame is destroyed. Pixels enter packed, by copy or through
 * the raw pointer, and leave split into three planes.
 */
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "korvimframe/iframe.h"
#include "korvimframe/pixel_pool.h"
#include "pixels/deinterleave.h"

namespace korvimframe {

IFrame::~IFrame() = default;

namespace {

using oxframekit::frametypes::FRAMETYPE;

constexpr int kChannels = 3;

// An 8-bit, 3-channel frame with interleaved rows; the two known types
// differ only in the colour representation they report.
class InterleavedFrame final : public IFrame {
 public:
  // The sizes are widened before multiplying, since 46341 x 46341 already overflows an int. A 640
  // x 480 frame has a planeSize of 307200 and a block of 921600 bytes.
  InterleavedFrame(int width, int height, int colorSpace)
      : dimensions{width, height, kChannels},
        colorSpace(colorSpace),
        planeSize(static_cast<std::size_t>(width) *
                  static_cast<std::size_t>(height)),
        // Left uninitialised on purpose: every delivered frame is filled by
        // setData or getData right after creation.
        block(detail::acquirePixels(planeSize * kChannels)),
        data(block.get()) {}

  // The frame keeps ownership; the pointer is valid only while the frame lives.
  std::uint8_t* getData() override { return data; }

  // The source must hold planeSize * 3 bytes without row padding and must not overlap the frame's
  // own block.
  void setData(const std::uint8_t* source) override {
    if (!source) throw std::invalid_argument("setData: the source is null");
    std::memcpy(data, source, planeSize * kChannels);
  }

  // Only the first destination is used, and it must have room for all three planes back to back.
  // For a 2 x 2 picture they start at bytes 0, 4 and 8.
  void copyTo(const std::vector<std::uint8_t*>& destinations) const override {
    if (destinations.empty() || !destinations[0]) {
      throw std::invalid_argument("copyTo: no destination given");
    }
    std::uint8_t* out = destinations[0];
    qf_pixels::deinterleave(data, planeSize, out, out + planeSize,
                            out + 2 * planeSize);
  }

  int getColorSpace() const override { return colorSpace; }
  int getBitsPerChannel() const override { return 8; }
  const int* getDimensions() const override { return dimensions; }

 private:
  int dimensions[3];
  int colorSpace;
  // Keep this order: members are initialised as declared, block needs planeSize and data needs
  // block.
  std::size_t planeSize;
  detail::PixelBlock block;
  std::uint8_t* data;
};

// The colour representation of a known type, for a size that is not
// negative.
int checkedColorSpace(const char* caller, FRAMETYPE type, int width,
                      int height) {
  int colorSpace = 0;
  switch (type) {
    case oxframekit::frametypes::RGB_8_3_INTERLEAVED:
      colorSpace = kColorSpaceRgb;
      break;
    case oxframekit::frametypes::YCBCR444_8_3_INTERLEAVED:
      colorSpace = kColorSpaceYCbCr;
      break;
    default:
      throw std::invalid_argument(std::string(caller) +
                                  ": unknown frame type " +
                                  std::to_string(static_cast<unsigned>(type)));
  }
  // A negative size would turn into a huge count once cast to std::size_t. Zero passes and gives
  // an empty picture.
  if (width < 0 || height < 0) {
    throw std::invalid_argument(std::string(caller) + ": negative frame size " +
                                std::to_string(width) + " x " +
                                std::to_string(height));
  }
  return colorSpace;
}

}  // namespace

// The caller owns the returned frame and must delete it.
IFrame* frameFactory(FRAMETYPE type, int width, int height) {
  const int colorSpace = checkedColorSpace("frameFactory", type, width, height);
  return new InterleavedFrame(width, height, colorSpace);
}

}  // namespace korvimframe
