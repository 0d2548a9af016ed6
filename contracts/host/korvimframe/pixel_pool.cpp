#include "korvimframe/pixel_pool.h"

#include <mutex>
#include <vector>

namespace korvimframe::detail {
namespace {

class PixelPool {
 public:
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

  std::mutex mutex;
  // Guarded by mutex.
  std::vector<Block> free;
  std::size_t total = 0;
};

// Never destroyed: frames may be freed during static destruction, after a
// pool object would have gone. What it holds stays reachable.
PixelPool& pool() {
  static PixelPool* const instance = new PixelPool;
  return *instance;
}

}  // namespace

void PixelRelease::operator()(std::uint8_t* block) const noexcept {
  if (block == nullptr) return;
  if (bytes >= kPooledMinimumBytes) {
    try {
      if (pool().give(block, bytes)) return;
    } catch (...) {
      // No room to remember the block: free it.
    }
  }
  delete[] block;
}

PixelBlock acquirePixels(std::size_t bytes) {
  if (bytes >= kPooledMinimumBytes) {
    if (std::uint8_t* reused = pool().take(bytes)) {
      return PixelBlock(reused, PixelRelease{bytes});
    }
  }
  return PixelBlock(new std::uint8_t[bytes], PixelRelease{bytes});
}

std::size_t pooledBytes() noexcept {
  try {
    return pool().size();
  } catch (...) {
    return 0;
  }
}

}  // namespace korvimframe::detail
