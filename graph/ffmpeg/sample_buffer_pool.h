// Output buffers of one frame converter, recycled: a picture-sized buffer
// that is new costs page faults and clearing, more than the conversion
// into it. A buffer handed out (as an AVBufferRef) comes back when its last
// reference goes, on any thread, also after the pool's owner is gone; the
// pool keeps at most `keep` of them, and frees the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zedx_av/av_ptr.h"

namespace zedx::av {

class SampleBufferPool : public std::enable_shared_from_this<SampleBufferPool> {
 public:
  // Buffers of `bytes` bytes, zeroed when new; at most `keep` wait for reuse.
  static std::shared_ptr<SampleBufferPool> make(std::size_t bytes,
                                                std::size_t keep);
  SampleBufferPool(const SampleBufferPool&) = delete;
  SampleBufferPool& operator=(const SampleBufferPool&) = delete;
  ~SampleBufferPool();

  // A buffer that nobody else refers to: a returned one (its old content
  // left in place) or a new one. Null when memory runs out. Any thread.
  BufferRefPtr get();
  // Buffers waiting for reuse now.
  std::size_t idle() const;

 private:
  SampleBufferPool(std::size_t bytes, std::size_t keep)
      : bytes(bytes), keep(keep) {}
  static void giveBack(void* opaque, std::uint8_t* data);
  static void freeMemory(std::uint8_t* data);

  const std::size_t bytes;
  const std::size_t keep;
  mutable std::mutex mutex;
  // Guarded by mutex:
  std::vector<std::uint8_t*> free;
};

}  // namespace zedx::av
