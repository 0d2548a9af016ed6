// Output buffers of one frame converter, recycled: a picture-sized buffer
// that is new costs page faults and clearing, more than the conversion
// into it. A buffer handed out (as an AVBufferRef) comes back when its last
// reference goes, on any thread, also after the pool's owner is gone; the
// pool keeps at most `keep` of them, and frees the rest. With a limit, a
// get() while that many are out waits for one to come back, so that a
// consumer that falls behind holds the producer back instead of making it
// allocate without end. The wait is short, longer than a consumer takes to
// copy a picture: a holder that keeps pictures (a host may) gets new ones
// then, and the producer never stalls for good.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "zedx_av/av_ptr.h"

namespace zedx::av {

class SampleBufferPool : public std::enable_shared_from_this<SampleBufferPool> {
 public:
  // Buffers of `bytes` bytes, zeroed when new; at most `keep` wait for
  // reuse and at most `limit` are out at once, as long as a get waits
  // (patience; zero: as long as copying a picture of that size may take).
  static std::shared_ptr<SampleBufferPool> make(
      std::size_t bytes, std::size_t keep,
      std::size_t limit = std::numeric_limits<std::size_t>::max(),
      std::chrono::microseconds patience = std::chrono::microseconds::zero());
  SampleBufferPool(const SampleBufferPool&) = delete;
  SampleBufferPool& operator=(const SampleBufferPool&) = delete;
  ~SampleBufferPool();

  // A buffer that nobody else refers to: a returned one (its old content
  // left in place) or a new one, once fewer than the limit are out or the
  // wait has lasted long enough. Null when memory runs out. Any thread.
  BufferRefPtr get();
  // Ends every wait of get(), now and until resume(): for a stop that waits
  // for the producer while the consumer holds buffers. Any thread.
  void cancel();
  void resume();
  // Buffers waiting for reuse now, and handed out and not yet back.
  std::size_t idle() const;
  std::size_t out() const;

 private:
  SampleBufferPool(std::size_t bytes, std::size_t keep, std::size_t limit,
                   std::chrono::microseconds patience);
  static void giveBack(void* opaque, std::uint8_t* data);
  void freeMemory(std::uint8_t* data) const;
  // A buffer counted out that was never handed out.
  void forget();

  const std::size_t bytes;
  const std::size_t keep;
  const std::size_t limit;
  const std::chrono::microseconds patience;
  mutable std::mutex mutex;
  std::condition_variable returned;  // a buffer came back, or a cancel
  // Guarded by mutex:
  std::vector<std::uint8_t*> free;
  std::size_t handedOut = 0;
  bool cancelled = false;
};

}  // namespace zedx::av
