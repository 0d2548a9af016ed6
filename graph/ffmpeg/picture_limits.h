// The largest pictures the graph decodes. 8K UHD (7680 x 4320) fits with
// room to spare; beyond the limit a single picture takes hundreds of
// megabytes, and a small damaged file can claim one.
#pragma once

#include <cstdint>

namespace zedx::av {

inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{8192} * 8192;
inline constexpr int kMaxPictureSide = 16384;

inline bool pictureTooLarge(int width, int height) {
  return width > kMaxPictureSide || height > kMaxPictureSide ||
         std::int64_t{width} * height > kMaxPicturePixels;
}

}  // namespace zedx::av
