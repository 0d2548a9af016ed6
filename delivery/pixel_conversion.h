// In-place conversion of a planar YCbCr picture to planar RGB.
#pragma once

#include <cstdint>

namespace quarryflow {

// data holds three planes of count bytes one after another: Y, Cb, Cr of
// video range (BT.601). Afterwards they hold R, G, B of full range, in the
// same places. Integer arithmetic only; no other byte is touched.
void convertYCbCrToRgb(std::uint8_t* data, std::uint32_t count);

}  // namespace quarryflow
