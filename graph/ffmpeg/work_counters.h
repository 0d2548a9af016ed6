// Counters of the graph's work. Written by whichever thread does the work
// (host thread while positioning, streaming thread while running), read by
// the host at any time, hence atomics; relaxed order is enough for counts.
#pragma once

#include <atomic>
#include <cstdint>

namespace zedx::av {

struct WorkCounters {
  std::atomic<std::int64_t> packetsRead{0};
  std::atomic<std::int64_t> framesDecoded{0};
  std::atomic<std::int64_t> framesDelivered{0};
  std::atomic<std::int64_t> framesConverted{0};
  std::atomic<std::int64_t> demuxerSeeks{0};
};

inline void bump(std::atomic<std::int64_t>& counter) {
  counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace zedx::av
