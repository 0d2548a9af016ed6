// The converters' output buffers: recycled up to a bound, zeroed when new,
// no more out at once than the limit while they come back, and safe to hold
// after the pool's owner is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "sample_buffer_pool.h"

namespace qf_test::graph {
namespace {

using zedx::av::BufferRefPtr;
using zedx::av::SampleBufferPool;

TEST(SampleBufferPool, ReusesReturnedBuffersUpToItsBound) {
  auto pool = SampleBufferPool::make(4096, 2);
  std::vector<BufferRefPtr> held;
  std::vector<std::uint8_t*> addresses;
  for (int i = 0; i < 4; ++i) {
    held.push_back(pool->get());
    ASSERT_TRUE(held.back());
    EXPECT_GE(held.back()->size, 4096u);
    for (std::size_t b = 0; b < 4096; ++b) {
      ASSERT_EQ(held.back()->data[b], 0) << "new buffer " << i << " byte " << b;
    }
    held.back()->data[0] = 0x5A;
    addresses.push_back(held.back()->data);
  }
  // Returned from another thread, as a frame's last holder may be.
  std::thread([&] { held.clear(); }).join();
  EXPECT_EQ(pool->idle(), 2u);
  BufferRefPtr again = pool->get();
  ASSERT_TRUE(again);
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), again->data),
            addresses.end());
  // Old content stays: the converter overwrites every byte it hands out.
  EXPECT_EQ(again->data[0], 0x5A);
  EXPECT_EQ(pool->idle(), 1u);
}

// At its limit a get waits for a buffer to come back and takes that one, so
// that a consumer that falls behind holds the producer back; a cancel (a
// stop that waits for the producer) ends the wait at once, with a new one.
TEST(SampleBufferPool, AtItsLimitAGetWaitsForABufferToComeBack) {
  // Patient enough that only a returned buffer or the cancel ends a wait.
  auto pool = SampleBufferPool::make(4096, 2, 2, std::chrono::hours(1));
  BufferRefPtr first = pool->get();
  BufferRefPtr second = pool->get();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(pool->out(), 2u);
  std::uint8_t* const returned = second->data;
  std::thread consumer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    second.reset();
  });
  BufferRefPtr third = pool->get();
  consumer.join();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->data, returned) << "a new buffer instead of the one back";
  EXPECT_EQ(pool->out(), 2u);

  auto waiting = std::async(std::launch::async, [&] { return pool->get(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)),
            std::future_status::timeout);
  pool->cancel();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)),
            std::future_status::ready);
  BufferRefPtr beyond = waiting.get();
  ASSERT_TRUE(beyond);
  EXPECT_EQ(pool->out(), 3u);
  pool->resume();
  // Kept up to its bound, the rest freed.
  beyond.reset();
  third.reset();
  first.reset();
  EXPECT_EQ(pool->idle(), 2u);
  EXPECT_EQ(pool->out(), 0u);
}

TEST(SampleBufferPool, BuffersOutliveThePoolsOwner) {
  auto pool = SampleBufferPool::make(1024, 1);
  BufferRefPtr first = pool->get();
  BufferRefPtr second = pool->get();
  ASSERT_TRUE(first && second);
  std::weak_ptr<SampleBufferPool> watch = pool;
  pool.reset();
  EXPECT_FALSE(watch.expired());
  first->data[1023] = 1;
  first.reset();
  EXPECT_FALSE(watch.expired());
  second.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace qf_test::graph
