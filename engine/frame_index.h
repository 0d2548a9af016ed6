// The type of a frame number: signed 64 bits, 0 for the first frame of the
// file.
#pragma once

#include <cstdint>

namespace quarryflow {

using FrameNumber = std::int64_t;

}  // namespace quarryflow
