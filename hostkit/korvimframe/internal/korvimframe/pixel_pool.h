// Recycles the pixel memory of frames. A decoded picture is allocated on the
// streaming thread and freed on the host thread once per frame; a fresh
// allocation of a picture-sized block is served by new pages that the kernel
// must fault in and clear, which costs more than the copy that fills them.
// Internal to the frame kit; exported for its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korvimframe::detail {

struct PixelRelease {
  std::size_t bytes = 0;
  void operator()(std::uint8_t* block) const noexcept;
};
using PixelBlock = std::unique_ptr<std::uint8_t[], PixelRelease>;

// A block of at least bytes, uninitialised: one given back earlier when one
// of that size is free, else a new one. Any thread.
PixelBlock acquirePixels(std::size_t bytes);

// Blocks below this size are not kept; the allocator serves them well.
inline constexpr std::size_t kPooledMinimumBytes = std::size_t{64} << 10;
// At most this many bytes wait for reuse; blocks beyond it are freed.
inline constexpr std::size_t kPooledMaximumBytes = std::size_t{48} << 20;

// Bytes waiting for reuse now.
std::size_t pooledBytes() noexcept;

}  // namespace korvimframe::detail
