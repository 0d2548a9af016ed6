// Moving 8-bit, 3-channel pixels between the packed layout (c0 c1 c2 c0 c1
// c2 ...) and three planes. Shared by the host kit's frames and the graph's
// converter; no dependency of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qf_pixels {

// Reads 3 x pixels bytes at source and writes pixels bytes to each plane.
// The ranges must not overlap. The plain loop is the reference for the fast
// one; deinterleave picks the fastest available on this machine.
void deinterleaveReference(const std::uint8_t* source, std::size_t pixels,
                           std::uint8_t* plane0, std::uint8_t* plane1,
                           std::uint8_t* plane2) noexcept;
void deinterleave(const std::uint8_t* source, std::size_t pixels,
                  std::uint8_t* plane0, std::uint8_t* plane1,
                  std::uint8_t* plane2) noexcept;
// The same result, written past the cache where the machine can: for
// planes that this thread does not read again and another reads later (a
// whole picture of them is more than the cache holds). Fastest when the
// three planes lie the same distance from a 32-byte boundary.
void deinterleavePastCache(const std::uint8_t* source, std::size_t pixels,
                           std::uint8_t* plane0, std::uint8_t* plane1,
                           std::uint8_t* plane2) noexcept;
// The reverse: pixels bytes of each plane into 3 x pixels packed bytes.
void interleave(const std::uint8_t* plane0, const std::uint8_t* plane1,
                const std::uint8_t* plane2, std::size_t pixels,
                std::uint8_t* packed) noexcept;
// True when deinterleave uses a vector path on this machine.
bool deinterleaveIsVectorised() noexcept;

// Every split this machine can run, the reference first, for checking each
// one against it.
struct DeinterleavePath {
  const char* name;
  void (*split)(const std::uint8_t* source, std::size_t pixels,
                std::uint8_t* plane0, std::uint8_t* plane1,
                std::uint8_t* plane2) noexcept;
};
std::vector<DeinterleavePath> deinterleavePaths();

}  // namespace qf_pixels
