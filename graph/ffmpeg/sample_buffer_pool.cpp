#include "sample_buffer_pool.h"

#include <cstring>
#include <new>

namespace zedx::av {

namespace {

// As FFmpeg aligns its own buffers, for the SIMD writers.
constexpr std::align_val_t kAlignment{64};

}  // namespace

std::shared_ptr<SampleBufferPool> SampleBufferPool::make(std::size_t bytes,
                                                         std::size_t keep) {
  return std::shared_ptr<SampleBufferPool>(new SampleBufferPool(bytes, keep));
}

SampleBufferPool::~SampleBufferPool() {
  for (std::uint8_t* data : free) freeMemory(data);
}

void SampleBufferPool::freeMemory(std::uint8_t* data) {
  ::operator delete(data, kAlignment);
}

BufferRefPtr SampleBufferPool::get() {
  std::uint8_t* data = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!free.empty()) {
      data = free.back();
      free.pop_back();
    }
  }
  if (data == nullptr) {
    data = static_cast<std::uint8_t*>(
        ::operator new(bytes, kAlignment, std::nothrow));
    if (data == nullptr) return nullptr;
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
  }
  return buffer;
}

void SampleBufferPool::giveBack(void* opaque, std::uint8_t* data) {
  auto* owner = static_cast<std::shared_ptr<SampleBufferPool>*>(opaque);
  SampleBufferPool& pool = **owner;
  bool kept = false;
  {
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.free.size() < pool.keep) {
      try {
        pool.free.push_back(data);
        kept = true;
      } catch (...) {
        // No room to remember it: freed.
      }
    }
  }
  if (!kept) freeMemory(data);
  // May destroy the pool: the last buffer of a pool whose owner is gone.
  delete owner;
}

std::size_t SampleBufferPool::idle() const {
  std::lock_guard<std::mutex> lock(mutex);
  return free.size();
}

}  // namespace zedx::av
