#include "korvimframe/pixel_pool.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace korvimframe::detail {
namespace {

class PixelPool {
 public:
  PixelPool() { alive.store(true, std::memory_order_release); }
  PixelPool(const PixelPool&) = delete;
  PixelPool& operator=(const PixelPool&) = delete;
  // Runs when the process exits or the library is unloaded (a host may
  // dlclose the plug-in that brought it in); the blocks go back to the
  // allocator, and frames freed after this free their memory themselves.
  ~PixelPool() {
    alive.store(false, std::memory_order_release);
    for (const Block& block : free) delete[] block.memory;
  }

  static bool isAlive() { return alive.load(std::memory_order_acquire); }

  std::uint8_t* take(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto block = free.begin(); block != free.end(); ++block) {
      if (block->bytes == bytes) {
        std::uint8_t* memory = block->memory;
        total -= bytes;
        *block = free.back();
        free.pop_back();
        return memory;
      }
    }
    return nullptr;
  }

  // False when the block is not kept; the caller frees it.
  bool give(std::uint8_t* memory, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    if (total + bytes > kPooledMaximumBytes) return false;
    free.push_back({memory, bytes});
    total += bytes;
    return true;
  }

  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return total;
  }

 private:
  struct Block {
    std::uint8_t* memory;
    std::size_t bytes;
  };

  // Trivially destructible, so it can still be read after the pool is gone.
  static std::atomic<bool> alive;

  std::mutex mutex;
  // Guarded by mutex.
  std::vector<Block> free;
  std::size_t total = 0;
};

std::atomic<bool> PixelPool::alive{false};

// Built when the library loads, before any frame can exist.
PixelPool thePool;

PixelPool* pool() { return PixelPool::isAlive() ? &thePool : nullptr; }

}  // namespace

void PixelRelease::operator()(std::uint8_t* block) const noexcept {
  if (block == nullptr) return;
  if (bytes >= kPooledMinimumBytes) {
    try {
      PixelPool* kept = pool();
      if (kept != nullptr && kept->give(block, bytes)) return;
    } catch (...) {
      // No room to remember the block: free it.
    }
  }
  delete[] block;
}

PixelBlock acquirePixels(std::size_t bytes) {
  if (bytes >= kPooledMinimumBytes) {
    PixelPool* kept = pool();
    if (std::uint8_t* reused = kept != nullptr ? kept->take(bytes) : nullptr) {
      return PixelBlock(reused, PixelRelease{bytes});
    }
  }
  return PixelBlock(new std::uint8_t[bytes], PixelRelease{bytes});
}

std::size_t pooledBytes() noexcept {
  try {
    PixelPool* kept = pool();
    return kept != nullptr ? kept->size() : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace korvimframe::detail
