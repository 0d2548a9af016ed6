// The bytes one frame takes in the caller's memory.
#pragma once

#include <cstddef>

namespace quarryflow {

// bitDepth / 8 bytes per pixel. Computed in std::size_t: a large picture
// would overflow 32 bits.
inline std::size_t frameBytes(unsigned int bitDepth, unsigned int width,
                              unsigned int height) {
  return static_cast<std::size_t>(bitDepth / 8) *
         static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace quarryflow
