#include "sample_buffer_pool.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace zedx::av {

namespace {

// As FFmpeg aligns its own buffers, for the SIMD writers; pictures of a
// huge page or more start on one, so that the kernel can back them with
// huge pages: a new 1280x720 picture then costs 2 page faults instead of
// about 700.
constexpr std::align_val_t kAlignment{64};
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::align_val_t alignmentFor(std::size_t bytes) {
  return bytes >= kHugePage ? std::align_val_t{kHugePage} : kAlignment;
}

// Asks for huge pages over the whole huge pages inside [data, data + bytes);
// where the kernel has none to give, the memory stays as it was.
void preferHugePages(std::uint8_t* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  const std::size_t whole = bytes / kHugePage * kHugePage;
  if (whole != 0) ::madvise(data, whole, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// How long get() waits for a buffer at the limit: well beyond a copy of the
// picture into fresh memory (about 1 ms per 2 MB, page faults included; at
// least 10 ms against the scheduler's hiccups).
std::chrono::microseconds patienceFor(std::size_t bytes) {
  return std::max(std::chrono::microseconds(10000),
                  std::chrono::microseconds(bytes / 1000));
}

}  // namespace

SampleBufferPool::SampleBufferPool(std::size_t bytes, std::size_t keep,
                                   std::size_t limit,
                                   std::chrono::microseconds patience)
    : bytes(bytes),
      keep(keep),
      limit(limit),
      patience(patience > std::chrono::microseconds::zero()
                   ? patience
                   : patienceFor(bytes)) {}

std::shared_ptr<SampleBufferPool> SampleBufferPool::make(
    std::size_t bytes, std::size_t keep, std::size_t limit,
    std::chrono::microseconds patience) {
  return std::shared_ptr<SampleBufferPool>(new SampleBufferPool(
      bytes, keep, std::max<std::size_t>(limit, 1), patience));
}

SampleBufferPool::~SampleBufferPool() {
  for (std::uint8_t* data : free) freeMemory(data);
}

void SampleBufferPool::freeMemory(std::uint8_t* data) const {
  ::operator delete(data, alignmentFor(bytes));
}

BufferRefPtr SampleBufferPool::get() {
  std::uint8_t* data = nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex);
    returned.wait_for(lock, patience,
                      [this] { return cancelled || handedOut < limit; });
    if (!free.empty()) {
      data = free.back();
      free.pop_back();
    }
    // Counted before the memory is had, so that no second caller passes the
    // limit meanwhile; given back below when it cannot be had.
    ++handedOut;
  }
  if (data == nullptr) {
    data = static_cast<std::uint8_t*>(
        ::operator new(bytes, alignmentFor(bytes), std::nothrow));
    if (data == nullptr) {
      forget();
      return nullptr;
    }
    preferHugePages(data, bytes);
    std::memset(data, 0, bytes);
  }
  // Each buffer keeps the pool alive until it comes back.
  auto* owner =
      new (std::nothrow) std::shared_ptr<SampleBufferPool>(shared_from_this());
  BufferRefPtr buffer;
  if (owner != nullptr) {
    buffer.reset(
        av_buffer_create(data, bytes, &SampleBufferPool::giveBack, owner, 0));
  }
  if (!buffer) {
    delete owner;
    freeMemory(data);
    forget();
  }
  return buffer;
}

void SampleBufferPool::forget() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    --handedOut;
  }
  returned.notify_one();
}

void SampleBufferPool::cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
  }
  returned.notify_all();
}

void SampleBufferPool::resume() {
  std::lock_guard<std::mutex> lock(mutex);
  cancelled = false;
}

void SampleBufferPool::giveBack(void* opaque, std::uint8_t* data) {
  auto* owner = static_cast<std::shared_ptr<SampleBufferPool>*>(opaque);
  SampleBufferPool& pool = **owner;
  bool kept = false;
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    --pool.handedOut;
    if (pool.free.size() < pool.keep) {
      try {
        pool.free.push_back(data);
        kept = true;
      } catch (...) {
        // No room to remember it: freed.
      }
    }
  }
  pool.returned.notify_one();
  if (!kept) pool.freeMemory(data);
  // May destroy the pool: the last buffer of a pool whose owner is gone.
  delete owner;
}

std::size_t SampleBufferPool::idle() const {
  std::lock_guard<std::mutex> lock(mutex);
  return free.size();
}

std::size_t SampleBufferPool::out() const {
  std::lock_guard<std::mutex> lock(mutex);
  return handedOut;
}

}  // namespace zedx::av
