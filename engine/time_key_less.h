// Ordering of time stamps used as map keys: two stamps closer than one
// double epsilon count as the same key, so a frame recognised by its time
// stamp is found even when the stamp was computed along a different path.
#pragma once

#include <map>

#include "engine/frame_index.h"

namespace quarryflow {

// 2^-52, taken as an absolute difference, not scaled by the keys' size.
inline constexpr double kTimeKeyTolerance = 2.220446049250313e-16;

struct TimeKeyLess {
  bool operator()(double a, double b) const {
    return b - a > kTimeKeyTolerance;
  }
};

// Time stamp in seconds to frame number.
using TimeFrameMap = std::map<double, FrameNumber, TimeKeyLess>;

}  // namespace quarryflow
