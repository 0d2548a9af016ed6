// A sample whose picture can be had as planar RGB and kept instead of
// copied: an interface of our own between the plug-in and our graphs, not
// the host's. The FFmpeg graph's samples answer
// QueryInterface(IID_ISharedPicture) with it; the plug-in takes a sample
// that does not (another graph's) the host kit's way, through GetPointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/iunknown.h"

namespace qf_ext {

inline constexpr GUID IID_ISharedPicture = {
    0x3b7e91d4,
    0x62a8,
    0x4c15,
    {0x9f, 0x0d, 0x5e, 0x81, 0x2a, 0xc6, 0x47, 0xb3}};

// One decoded picture as three planes of width x height bytes, in the order
// R, G, B, each row top first and without a gap after it: the caller's
// layout of a frame. Read only; its memory lives as long as the object.
struct PlanarPicture {
  int width = 0;
  int height = 0;
  const std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};

  std::size_t planeBytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }
};

class ISharedPicture : public IUnknown {
 public:
  // The sample's picture in planar RGB, shared with the caller, who may keep
  // it past the callback and read it on any thread: from this call on the
  // graph writes no more into it, and takes its memory back once the last
  // holder lets go (the graph may be gone by then). Null when the picture
  // cannot be converted, or when the sample's format is not RGB (YCbCr
  // samples go through GetPointer). Only during the callback that received
  // the sample.
  virtual std::shared_ptr<const PlanarPicture> sharePlanarRgb() = 0;

 protected:
  ~ISharedPicture() = default;
};

}  // namespace qf_ext
