// Splitting interleaved 3-channel pixels into three planes: the copy behind
// IFrame::copyTo. Internal to the frame kit; exported for its tests and
// benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvimframe::detail {

// Reads 3 x pixels bytes at source (c0 c1 c2 c0 c1 c2 ...) and writes pixels
// bytes to each plane. The ranges must not overlap. The plain loop is the
// reference for the fast one; deinterleave picks the fastest available.
void deinterleaveReference(const std::uint8_t* source, std::size_t pixels,
                           std::uint8_t* plane0, std::uint8_t* plane1,
                           std::uint8_t* plane2) noexcept;
void deinterleave(const std::uint8_t* source, std::size_t pixels,
                  std::uint8_t* plane0, std::uint8_t* plane1,
                  std::uint8_t* plane2) noexcept;
// True when deinterleave uses a vector path on this machine.
bool deinterleaveIsVectorised() noexcept;

}  // namespace korvimframe::detail
