// Frame type codes understood by the frame kit.
#pragma once

#include <cstdint>

namespace oxframekit::frametypes {

enum FRAMETYPE : std::uint32_t {
  // RGB, 8 bits, 3 channels, interleaved rows, top row first.
  RGB_8_3_INTERLEAVED = 0x01030101u,
  // YCbCr 4:4:4, 8 bits, 3 channels, interleaved rows, top row first.
  YCBCR444_8_3_INTERLEAVED = 0x03030000u,
};

}  // namespace oxframekit::frametypes
