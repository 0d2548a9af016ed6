// A straightforward reference for the graph's conversion: the first frame
// of a file decoded with FFmpeg directly and turned into planar R, G, B with
// the floating-point BT.601 formulas, each pixel taking its nearest chroma
// sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zedx_av/av_ptr.h"

namespace qf_test::graph {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> planarRgb;  // empty when the file cannot be read
  // Per pixel: the chroma around it is flat, so that any way of
  // interpolating chroma gives this pixel the same colour.
  std::vector<bool> flatChroma;
};

Picture referencePicture(const std::string& path);

// The first `most` pictures of the file's video stream as FFmpeg decodes
// them, in presentation order (fewer at its end); empty when it cannot be
// read.
std::vector<zedx::av::FramePtr> decodeFrames(const std::string& path,
                                             std::size_t most);

// The largest difference between a planar picture of the reference's size
// and the reference, over the pixels with flat chroma (or all of them).
int largestDifference(const std::vector<std::uint8_t>& picture,
                      const Picture& reference, bool flatChromaOnly);
// The same between two planar pictures, over the reference's flat pixels.
int largestDifference(const std::vector<std::uint8_t>& a,
                      const std::vector<std::uint8_t>& b,
                      const Picture& reference);
// The share of pixels with flat chroma, 0 to 1.
double flatShare(const Picture& reference);

}  // namespace qf_test::graph
