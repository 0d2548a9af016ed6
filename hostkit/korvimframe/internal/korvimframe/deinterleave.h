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
// As deinterleave, split into up to `stripes` runs of whole 16-pixel blocks,
// all but the last on threads of their own that end before it returns. The
// copy into the caller's planes is the host thread's largest serial step
// with large pictures; a single core cannot fill the memory bandwidth.
// Where a thread cannot be started its stripe runs on the calling thread.
void deinterleaveStriped(const std::uint8_t* source, std::size_t pixels,
                         std::uint8_t* plane0, std::uint8_t* plane1,
                         std::uint8_t* plane2, unsigned stripes) noexcept;
// The stripes copyTo uses for a picture of `pixels`: 1 below half a
// megapixel (starting threads would cost about what they save) or on a
// machine of two cores or fewer, else up to 4.
unsigned copyStripes(std::size_t pixels) noexcept;
// True when deinterleave uses a vector path on this machine.
bool deinterleaveIsVectorised() noexcept;

}  // namespace korvimframe::detail
