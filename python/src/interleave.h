// Planar RGB to interleaved RGB: the inverse of the host kit's de-interleave,
// for frames asked for as (height, width, 3).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qfpython {

// The three planes of one picture (R at planes, G at planes + pixels, B at
// planes + 2 * pixels) as pixels R, G, B triples at out. The buffers must not
// overlap.
void interleavePlanes(const std::uint8_t* planes, std::size_t pixels,
                      std::uint8_t* out) noexcept;

// The same, one pixel at a time: what the fast path is checked against.
void interleavePlanesReference(const std::uint8_t* planes, std::size_t pixels,
                               std::uint8_t* out) noexcept;

// True when interleavePlanes runs the SSSE3 path on this machine.
bool interleaveIsVectorised() noexcept;

}  // namespace qfpython
