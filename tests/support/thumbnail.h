// A coarse picture of a frame, for telling frames apart by content: the
// mean of each colour plane over square blocks of a fixed grid. Block means
// are all but blind to the small differences between two colour
// conversions of one picture, and still see the motion between frames.
#pragma once

#include <cstdint>
#include <vector>

namespace qf_test {

class Thumbnail {
 public:
  Thumbnail() = default;
  // rgb: three planes (R, G, B) of width x height bytes, rows in order, as
  // the plug-in delivers a frame.
  Thumbnail(const std::uint8_t* rgb, int width, int height);

  // Mean absolute difference of the block means (0..255); infinite between
  // thumbnails of different sizes.
  double distance(const Thumbnail& other) const;

  bool empty() const { return values.empty(); }

 private:
  std::vector<float> values;
};

}  // namespace qf_test
