// The queue between the graph's decoding and streaming threads: how far the
// producer may run ahead, with and without the host's word on how many
// frames it takes, what a stop leaves undelivered or queued for the next
// run, and that a cancel or the end of the stream releases every wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frame_handoff.h"

namespace qf_test::graph {
namespace {

using namespace std::chrono_literals;
using zedx::av::FrameHandoff;

// A picture with a buffer, as the decoder hands out: references to it are
// what the queue holds.
zedx::av::FramePtr makePicture() {
  zedx::av::FramePtr picture = zedx::av::makeFrame();
  picture->format = AV_PIX_FMT_GRAY8;
  picture->width = 16;
  picture->height = 16;
  EXPECT_EQ(av_frame_get_buffer(picture.get(), 0), 0);
  return picture;
}

// True when the call completes within a generous time; false when it is
// still blocked after a short one.
template <typename Future>
bool completesSoon(Future& future) {
  return future.wait_for(2s) == std::future_status::ready;
}
template <typename Future>
bool staysBlocked(Future& future) {
  return future.wait_for(50ms) == std::future_status::timeout;
}

TEST(FrameHandoff, TheLeadGrowsWithDeliveryUpToTheCapacity) {
  FrameHandoff handoff(3);
  handoff.arm();
  zedx::av::FramePtr picture = makePicture();

  // A fresh run: one frame, then nothing more until it is delivered, as a
  // run the host stops after one frame must not pay for more.
  ASSERT_TRUE(handoff.waitForRoom());
  ASSERT_TRUE(handoff.push(*picture, 0.0, 0, false));
  auto room =
      std::async(std::launch::async, [&] { return handoff.waitForRoom(); });
  EXPECT_TRUE(staysBlocked(room));
  FrameHandoff::Item* item = handoff.take();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->seq, 0);
  // Being delivered still counts.
  EXPECT_TRUE(staysBlocked(room));
  handoff.release();
  ASSERT_TRUE(completesSoon(room));
  EXPECT_TRUE(room.get());

  // After three deliveries the producer may be three frames ahead.
  std::int64_t seq = 1;
  for (; seq < 3; ++seq) {
    ASSERT_TRUE(handoff.push(*picture, 0.1 * seq, seq, false));
    ASSERT_NE(handoff.take(), nullptr);
    handoff.release();
  }
  for (int ahead = 0; ahead < 3; ++ahead, ++seq) {
    auto free =
        std::async(std::launch::async, [&] { return handoff.waitForRoom(); });
    ASSERT_TRUE(completesSoon(free)) << ahead;
    ASSERT_TRUE(handoff.push(*picture, 0.1 * seq, seq, false));
  }
  auto full =
      std::async(std::launch::async, [&] { return handoff.waitForRoom(); });
  EXPECT_TRUE(staysBlocked(full));
  handoff.cancel();
  ASSERT_TRUE(completesSoon(full));
  EXPECT_FALSE(full.get());
}

TEST(FrameHandoff, ASecondFramePauseEndsAtACancelTheHostGoingOnOrItsEnd) {
  zedx::av::FramePtr picture = makePicture();
  enum class End { Cancel, HostGoesOn, Time };
  for (End end : {End::Cancel, End::HostGoesOn, End::Time}) {
    SCOPED_TRACE(end == End::Cancel       ? "cancelled"
                 : end == End::HostGoesOn ? "host goes on"
                                          : "run on");
    FrameHandoff handoff(3);
    handoff.arm(end == End::Time ? 150ms : 1h);
    ASSERT_TRUE(handoff.waitForRoom());
    // Before the first frame is delivered the host's asking says nothing:
    // it waits for that frame.
    handoff.hostGoesOn();
    ASSERT_TRUE(handoff.push(*picture, 0.0, 0, false));
    ASSERT_NE(handoff.take(), nullptr);
    handoff.release();
    EXPECT_EQ(handoff.deliveredCount(), 1);
    auto room =
        std::async(std::launch::async, [&] { return handoff.waitForRoom(); });
    EXPECT_TRUE(staysBlocked(room));
    if (end == End::Cancel) handoff.cancel();
    if (end == End::HostGoesOn) handoff.hostGoesOn();
    ASSERT_TRUE(completesSoon(room));
    EXPECT_EQ(room.get(), end != End::Cancel);
    if (end == End::Cancel) continue;
    // Once only: the third frame does not wait.
    ASSERT_TRUE(handoff.push(*picture, 0.1, 1, false));
    ASSERT_NE(handoff.take(), nullptr);
    handoff.release();
    auto next =
        std::async(std::launch::async, [&] { return handoff.waitForRoom(); });
    ASSERT_EQ(next.wait_for(100ms), std::future_status::ready);
  }
}

TEST(FrameHandoff, AStopLeavesTheFirstUndeliveredFrameToGoBackTo) {
  FrameHandoff handoff(3);
  handoff.arm();
  zedx::av::FramePtr picture = makePicture();
  EXPECT_FALSE(handoff.firstUndelivered());

  ASSERT_TRUE(handoff.push(*picture, 1.0, 10, false));
  ASSERT_NE(handoff.take(), nullptr);
  handoff.release();
  ASSERT_TRUE(handoff.push(*picture, 1.5, 11, false));
  ASSERT_TRUE(handoff.push(*picture, 2.0, 12, true));
  // One taken and in the callback when the stop comes: it is delivered.
  FrameHandoff::Item* item = handoff.take();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->seq, 11);
  handoff.cancel();
  EXPECT_FALSE(handoff.push(*picture, 2.5, 13, false));
  handoff.release();
  EXPECT_EQ(handoff.take(), nullptr);

  auto first = handoff.firstUndelivered();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->seq, 12);
  EXPECT_EQ(first->seconds, 2.0);
  EXPECT_FALSE(handoff.drained());

  // The next run starts empty, and the references are gone.
  handoff.arm();
  EXPECT_FALSE(handoff.firstUndelivered());
  EXPECT_EQ(av_buffer_get_ref_count(picture->buf[0]), 1);
}

TEST(FrameHandoff, TheEndAndACancelReleaseEveryWait) {
  zedx::av::FramePtr picture = makePicture();
  {
    // The end: the queued frames first, then nothing, and drained.
    FrameHandoff handoff(3);
    handoff.arm();
    ASSERT_TRUE(handoff.push(*picture, 0.0, 0, true));
    handoff.finish();
    FrameHandoff::Item* item = handoff.take();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->last);
    EXPECT_FALSE(handoff.drained());
    handoff.release();
    EXPECT_EQ(handoff.take(), nullptr);
    EXPECT_TRUE(handoff.drained());
  }
  // A waiting consumer: woken by the end (drained), or by a cancel (not
  // drained, and the producer is told to stop too).
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "end");
    FrameHandoff handoff(3);
    handoff.arm();
    auto taken = std::async(std::launch::async, [&] { return handoff.take(); });
    EXPECT_TRUE(staysBlocked(taken));
    if (cancel) {
      handoff.cancel();
    } else {
      handoff.finish();
    }
    ASSERT_TRUE(completesSoon(taken));
    EXPECT_EQ(taken.get(), nullptr);
    EXPECT_EQ(handoff.drained(), !cancel);
    EXPECT_EQ(handoff.waitForRoom(), !cancel);
  }
}

// Converts into a byte per slot and counts who converted what.
struct Conversions {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::int64_t> byWorker;  // sequence numbers
  std::vector<std::int64_t> byConsumer;
  std::uint8_t bytes[3] = {};

  FrameHandoff::Convert worker() {
    return [this](const FrameHandoff::Item& item) {
      std::lock_guard<std::mutex> lock(mutex);
      byWorker.push_back(item.seq);
      done.notify_all();
      return &bytes[item.slot];
    };
  }
  FrameHandoff::Convert consumer() {
    return [this](const FrameHandoff::Item& item) {
      std::lock_guard<std::mutex> lock(mutex);
      byConsumer.push_back(item.seq);
      return &bytes[item.slot];
    };
  }
  bool waitForWorker(std::size_t count,
                     std::chrono::milliseconds limit = 2000ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return done.wait_for(lock, limit, [&] { return byWorker.size() >= count; });
  }
};

TEST(FrameHandoff, OnceThePixelsAreAskedForTheQueuedFramesAreConvertedAhead) {
  zedx::av::FramePtr picture = makePicture();
  FrameHandoff handoff(3);
  handoff.arm();
  Conversions conversions;
  std::thread worker([&] { handoff.convertAhead(conversions.worker()); });

  // The first frame of a run: converted where it is asked for.
  ASSERT_TRUE(handoff.push(*picture, 0.0, 0, false));
  FrameHandoff::Item* item = handoff.take();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(handoff.convertedPicture(*item, conversions.consumer()),
            &conversions.bytes[item->slot]);
  // The frames queued behind it go to the converting side.
  ASSERT_TRUE(handoff.push(*picture, 0.1, 1, false));
  ASSERT_TRUE(handoff.push(*picture, 0.2, 2, false));
  ASSERT_TRUE(conversions.waitForWorker(2));
  handoff.release();
  item = handoff.take();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(handoff.convertedPicture(*item, conversions.consumer()),
            &conversions.bytes[item->slot]);
  handoff.release();
  handoff.cancel();
  worker.join();
  EXPECT_EQ(conversions.byConsumer, std::vector<std::int64_t>{0});
  EXPECT_EQ(conversions.byWorker, (std::vector<std::int64_t>{1, 2}));
}

TEST(FrameHandoff, NothingIsConvertedForAConsumerThatNeverLooks) {
  zedx::av::FramePtr picture = makePicture();
  FrameHandoff handoff(3);
  handoff.arm();
  Conversions conversions;
  std::thread worker([&] { handoff.convertAhead(conversions.worker()); });
  for (std::int64_t seq = 0; seq < 5; ++seq) {
    ASSERT_TRUE(handoff.push(*picture, 0.1 * seq, seq, false));
    ASSERT_NE(handoff.take(), nullptr);
    handoff.release();
  }
  ASSERT_TRUE(handoff.push(*picture, 0.5, 5, false));
  // Time for a wrong conversion to happen.
  EXPECT_FALSE(conversions.waitForWorker(1, 100ms));
  handoff.cancel();
  worker.join();
  EXPECT_TRUE(conversions.byWorker.empty());
}

TEST(FrameHandoff, AFailedConversionGivesNoPictureAndEndsTheRun) {
  zedx::av::FramePtr picture = makePicture();
  FrameHandoff handoff(3);
  handoff.arm();
  ASSERT_TRUE(handoff.push(*picture, 0.0, 0, false));
  FrameHandoff::Item* item = handoff.take();
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(handoff.givenUp());
  EXPECT_EQ(
      handoff.convertedPicture(*item,
                               [](const FrameHandoff::Item&) -> std::uint8_t* {
                                 throw std::runtime_error("no converter");
                               }),
      nullptr);
  // Known before the callback returns: the host must not wait for a post.
  EXPECT_TRUE(handoff.givenUp());
  handoff.release();
  // Frames after the failed one would be misnumbered: none is delivered.
  ASSERT_TRUE(handoff.push(*picture, 0.1, 1, false));
  EXPECT_EQ(handoff.take(), nullptr);
  EXPECT_TRUE(handoff.givenUp());
  // The next run tries afresh.
  handoff.arm();
  EXPECT_FALSE(handoff.givenUp());
}

// Converted ahead, the failure ends the run after the frame before it, and
// the run counts as given up while that frame is being delivered: before
// its post, so that no host waits for the next.
TEST(FrameHandoff, AFailureFoundAheadEndsTheRunAfterTheFrameBeforeIt) {
  zedx::av::FramePtr picture = makePicture();
  FrameHandoff handoff(3);
  handoff.arm();
  Conversions conversions;
  FrameHandoff::Convert failAtTwo = [&](const FrameHandoff::Item& item) {
    std::uint8_t* bytes = conversions.worker()(item);
    return item.seq == 2 ? nullptr : bytes;
  };
  std::thread worker([&] { handoff.convertAhead(failAtTwo); });
  for (std::int64_t seq = 0; seq < 3; ++seq) {
    ASSERT_TRUE(handoff.push(*picture, 0.1 * seq, seq, false));
  }
  FrameHandoff::Item* item = handoff.take();
  ASSERT_NE(item, nullptr);
  EXPECT_NE(handoff.convertedPicture(*item, conversions.consumer()), nullptr);
  ASSERT_TRUE(conversions.waitForWorker(2));
  EXPECT_FALSE(handoff.givenUp()) << "frame 1 is still to come";
  handoff.release();
  item = handoff.take();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->seq, 1);
  // The worker records frame 2's failure after its conversion returned.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!handoff.givenUp() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(handoff.givenUp());
  EXPECT_NE(handoff.convertedPicture(*item, conversions.consumer()), nullptr);
  handoff.release();
  EXPECT_EQ(handoff.take(), nullptr);
  handoff.cancel();
  worker.join();
}

// A host that says how many frames it takes: the consumer hands out no
// more, and without leave to run ahead the producer queues no more either,
// until the host allows more (and says so through hostGoesOn).
TEST(FrameHandoff, AnAllowanceBoundsDeliveryAndTheLeadUntilTheHostAllowsMore) {
  FrameHandoff handoff(4);
  handoff.arm();
  zedx::av::FramePtr picture = makePicture();
  std::atomic<std::int64_t> allowed{1};
  handoff.allow([&] { return allowed.load(); }, false);

  ASSERT_TRUE(handoff.waitForRoom());
  ASSERT_TRUE(handoff.push(*picture, 0.0, 0, false));
  auto room =
      std::async(std::launch::async, [&] { return handoff.waitForRoom(); });
  EXPECT_TRUE(staysBlocked(room)) << "one frame wanted, one queued";
  FrameHandoff::Item* item = handoff.take();
  ASSERT_NE(item, nullptr);
  allowed = 0;  // its post
  handoff.release();
  EXPECT_TRUE(staysBlocked(room)) << "the run took what it wanted";

  // The host wants two more: both may be decoded, and delivered.
  allowed = 2;
  handoff.hostGoesOn();
  ASSERT_TRUE(completesSoon(room));
  ASSERT_TRUE(room.get());
  ASSERT_TRUE(handoff.push(*picture, 0.1, 1, false));
  ASSERT_TRUE(handoff.waitForRoom());
  ASSERT_TRUE(handoff.push(*picture, 0.2, 2, false));
  for (std::int64_t seq : {1, 2}) {
    item = handoff.take();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->seq, seq);
    --allowed;
    handoff.release();
  }
  // With leave to run ahead the producer fills the queue; the consumer
  // still waits for the host's word.
  handoff.allow([&] { return allowed.load(); }, true);
  for (std::int64_t seq = 3; seq < 7; ++seq) {
    ASSERT_TRUE(handoff.waitForRoom()) << seq;
    ASSERT_TRUE(handoff.push(*picture, 0.1 * seq, seq, false));
  }
  auto taken = std::async(std::launch::async, [&] { return handoff.take(); });
  EXPECT_TRUE(staysBlocked(taken));
  allowed = 1;
  handoff.hostGoesOn();
  ASSERT_TRUE(completesSoon(taken));
  item = taken.get();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->seq, 3);
  handoff.release();
  handoff.cancel();
}

// A stop that pauses only the consumer: the producer and the converters go
// on into the queue, which the next run takes as it stands.
TEST(FrameHandoff, APausedConsumerLeavesTheQueueFillingForTheNextRun) {
  zedx::av::FramePtr picture = makePicture();
  FrameHandoff handoff(3);
  handoff.arm();
  Conversions conversions;
  std::atomic<std::int64_t> allowed{1};
  handoff.allow([&] { return allowed.load(); }, true);
  // Two converting threads: each frame converted once, by one of them.
  std::thread first([&] { handoff.convertAhead(conversions.worker()); });
  std::thread second([&] { handoff.convertAhead(conversions.worker()); });

  ASSERT_TRUE(handoff.push(*picture, 0.0, 0, false));
  FrameHandoff::Item* item = handoff.take();
  ASSERT_NE(item, nullptr);
  EXPECT_NE(handoff.convertedPicture(*item, conversions.consumer()), nullptr);
  allowed = 0;
  handoff.release();

  auto taken = std::async(std::launch::async, [&] { return handoff.take(); });
  EXPECT_TRUE(staysBlocked(taken));
  handoff.pauseConsumer();
  ASSERT_TRUE(completesSoon(taken));
  EXPECT_EQ(taken.get(), nullptr);
  EXPECT_FALSE(handoff.drained());

  // The producer fills the slots meanwhile, with frames that the next run
  // finds converted. The first queued is found once it is there; whether a
  // later one follows, once that one is queued too.
  auto queued =
      std::async(std::launch::async, [&] { return handoff.firstQueued(); });
  EXPECT_TRUE(staysBlocked(queued)) << "nothing queued yet";
  ASSERT_TRUE(handoff.waitForRoom());
  ASSERT_TRUE(handoff.push(*picture, 0.5, 1, false));
  ASSERT_TRUE(completesSoon(queued));
  std::optional<FrameHandoff::Queued> next = queued.get();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->seq, 1);
  for (std::int64_t seq = 2; seq < 4; ++seq) {
    ASSERT_TRUE(handoff.waitForRoom());
    ASSERT_TRUE(handoff.push(*picture, 0.5 * seq, seq, seq == 3));
  }
  handoff.finish();
  next = handoff.firstQueued();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->seq, 1);
  EXPECT_EQ(next->seconds, 0.5);
  EXPECT_TRUE(next->later);
  ASSERT_TRUE(conversions.waitForWorker(3));

  handoff.resumeConsumer();
  allowed = 3;
  for (std::int64_t seq = 1; seq < 4; ++seq) {
    item = handoff.take();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->seq, seq);
    EXPECT_NE(handoff.convertedPicture(*item, conversions.consumer()), nullptr);
    --allowed;
    handoff.release();
  }
  EXPECT_EQ(handoff.take(), nullptr);
  EXPECT_TRUE(handoff.drained());
  EXPECT_EQ(handoff.deliveredCount(), 3) << "counted from the new run";
  handoff.cancel();
  first.join();
  second.join();
  EXPECT_EQ(conversions.byConsumer, std::vector<std::int64_t>{0});
  std::vector<std::int64_t> ahead = conversions.byWorker;
  std::sort(ahead.begin(), ahead.end());
  EXPECT_EQ(ahead, (std::vector<std::int64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace qf_test::graph
