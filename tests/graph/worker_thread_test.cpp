// The graph's threads outlive their runs: one thread serves every run of
// a worker, each run starts un-stopped, and a stop returns only once the
// run's body has returned.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "worker_thread.h"

namespace qf_test::graph {
namespace {

using zedx::av::WorkerThread;

TEST(WorkerThread, EveryRunGoesOnOneThreadAndStartsUnstopped) {
  WorkerThread worker("qf-test-worker");
  std::vector<std::thread::id> ids(3);
  std::vector<bool> stoppedAtStart(3, true);
  std::vector<bool> returned(3, false);
  for (std::size_t run = 0; run < ids.size(); ++run) {
    std::promise<void> begun;
    worker.start([&, run] {
      ids[run] = std::this_thread::get_id();
      stoppedAtStart[run] = worker.stopRequested();
      begun.set_value();
      worker.waitForStop();
      returned[run] = true;
    });
    EXPECT_TRUE(worker.running());
    begun.get_future().wait();
    worker.stop();
    EXPECT_FALSE(worker.running());
    // The stop waited for the body: what it wrote is visible here.
    EXPECT_TRUE(returned[run]) << "run " << run;
    EXPECT_FALSE(stoppedAtStart[run]) << "run " << run;
    EXPECT_TRUE(worker.stopRequested());
  }
  EXPECT_NE(ids[0], std::this_thread::get_id());
  EXPECT_EQ(ids[1], ids[0]);
  EXPECT_EQ(ids[2], ids[0]);
}

TEST(WorkerThread, StopsWithoutARunAndTwiceAreHarmless) {
  WorkerThread worker("qf-test-worker");
  worker.stop();
  EXPECT_FALSE(worker.running());
  std::atomic<int> runs{0};
  worker.start([&] {
    ++runs;
    worker.waitForStop();
  });
  worker.stop();
  worker.stop();
  EXPECT_EQ(runs.load(), 1);
  // rearm lets the host thread's FFmpeg calls run uninterrupted.
  worker.rearm();
  EXPECT_FALSE(worker.stopRequested());
}

TEST(WorkerThread, DestructionEndsARunningBody) {
  std::atomic<bool> returned{false};
  {
    auto worker = std::make_unique<WorkerThread>("qf-test-worker");
    worker->start([&] {
      worker->waitForStop();
      returned = true;
    });
  }
  EXPECT_TRUE(returned.load());
}

TEST(WorkerThread, ABodyThatReturnsEarlyLeavesTheThreadForTheNextRun) {
  WorkerThread worker("qf-test-worker");
  std::atomic<int> runs{0};
  worker.start([&] { ++runs; });
  worker.stop();
  worker.start([&] {
    ++runs;
    worker.waitForStop();
  });
  worker.stop();
  EXPECT_EQ(runs.load(), 2);
}

}  // namespace
}  // namespace qf_test::graph
