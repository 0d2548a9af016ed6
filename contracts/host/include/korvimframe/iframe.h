// Frame objects of the host's frame kit.
#pragma once

#include <cstdint>
#include <vector>

#include "oxframekit/frametypes.h"

namespace korvimframe {

// Colour representation codes reported by getColorSpace.
inline constexpr int kColorSpaceRgb = 1;
inline constexpr int kColorSpaceYCbCr = 4;

class IFrame {
 public:
  virtual ~IFrame();

  // The frame's own pixels: height rows of width x channels samples,
  // interleaved, top row first, no gap between rows.
  virtual std::uint8_t* getData() = 0;
  // Copies a whole picture in the layout of getData; keeps no reference.
  // Throws std::invalid_argument for a null pointer.
  virtual void setData(const std::uint8_t* data) = 0;
  // Writes the frame at destinations[0] in the host's layout: three planes of
  // width x height bytes one after another (channel-first, [3][h][w]).
  // The caller keeps ownership of the memory. Throws std::invalid_argument
  // when destinations is empty or destinations[0] is null.
  virtual void copyTo(const std::vector<std::uint8_t*>& destinations) const = 0;
  virtual int getColorSpace() const = 0;
  virtual int getBitsPerChannel() const = 0;
  // {width, height, channels}; valid while the frame lives.
  virtual const int* getDimensions() const = 0;
};

// A new frame of the given type and size, owned by the caller; never null.
// Throws std::invalid_argument for an unknown type or a negative size.
IFrame* frameFactory(oxframekit::frametypes::FRAMETYPE type, int width,
                     int height);

}  // namespace korvimframe
