// Stopping, resetting and destroying a graph in every state: no callback
// afterwards, no thread left behind, never a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "frame_collector.h"
#include "samples.h"
#include "zedx/status.h"

namespace qf_test::graph {
namespace {

using namespace std::chrono_literals;

// Counts the threads of this process through /proc, where each one has a directory entry under
// task.
std::size_t threadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

const Sample& slowSample() {
  const Sample& s = sample("avi_mpeg4_60f_b2_audio");
  EXPECT_TRUE(s.error.empty()) << s.error;
  return s;
}

// Starts a run whose callback takes long enough that the run is surely in
// progress when the caller goes on.
void startSlowRun(OpenGraph& open) {
  // onBuffer sleeps this long before it records its frame, so a run lasts at least 5 ms for each
  // frame delivered.
  open.collector->setDelay(5ms);
  ASSERT_GE(open.graph->start(true), 0);
  // After this post at least one frame has been recorded, and the run is still going for a sample
  // with many frames.
  ASSERT_TRUE(open.collector->waitForPost(5s));
}

TEST(Lifecycle, ResetWhileRunningEndsTheCallbacks) {
  OpenGraph open = openGraph(slowSample().path);
  ASSERT_TRUE(open.graph);
  startSlowRun(open);
  open.graph->reset();
  const std::int64_t calls = open.collector->calls();
  // Fewer calls than the sample has frames shows that the reset cut the run short.
  EXPECT_LT(calls, slowSample().sampleSpec.frames);
  // Ten times the callback delay, so a thread still delivering would raise the count.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(open.collector->calls(), calls);
  EXPECT_EQ(open.graph->getVideoInfo(), nullptr);
  EXPECT_EQ(open.graph->start(true), zedx::ZEDX_E_NOT_RENDERED);
  // A host loop that checks for the end before it waits therefore leaves at once after a reset.
  EXPECT_TRUE(open.graph->isStreamFinished());
}

TEST(Lifecycle, StopEndsTheCallbacksAndIsIdempotent) {
  OpenGraph open = openGraph(slowSample().path);
  ASSERT_TRUE(open.graph);
  startSlowRun(open);
  EXPECT_GE(open.graph->stop(), 0);
  const std::int64_t calls = open.collector->calls();
  // The second stop finds nothing running and must still report success.
  EXPECT_GE(open.graph->stop(), 0);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(open.collector->calls(), calls);
}

TEST(Lifecycle, RenderAgainAfterResetStartsFromTheBeginning) {
  OpenGraph open = openGraph(slowSample().path);
  ASSERT_TRUE(open.graph);
  // Moves the graph past its first frames, so a position that survived the reset would show in the
  // index below.
  runLikeHost(*open.graph, *open.collector, 5);
  open.graph->reset();
  // The collector keeps the size set by openGraph, which still holds because the same file is
  // rendered again.
  open.graph->setVideoCallback(open.collector.get(),
                               zedx::FileCaptureGraph::FORMAT_RGB24);
  ASSERT_GE(open.graph->render(true), 0);
  HostRun run = runLikeHost(*open.graph, *open.collector, 1);
  ASSERT_FALSE(run.frames.empty());
  // A late stop may let more than one frame through, so only the first is checked.
  EXPECT_EQ(run.frames.front().index, 0);
}

// Each state a graph may be destroyed in.
struct EndCase {
  const char* name;
  // Receives a graph that is already rendered and may replace it; the test destroys whatever graph
  // is left.
  std::function<void(OpenGraph&)> bringAbout;
};

TEST(Lifecycle, DestroyInEveryStateLeavesNoThreadAndNoCallback) {
  const std::vector<EndCase> cases = {
      {"rendered, never run", [](OpenGraph&) {}},
      {"mid-run", [](OpenGraph& open) { startSlowRun(open); }},
      {"stopped mid-stream",
       [](OpenGraph& open) { runLikeHost(*open.graph, *open.collector, 5); }},
      {"after the end of the stream",
       [](OpenGraph& open) { runLikeHost(*open.graph, *open.collector); }},
      {"finished but not stopped",
       [](OpenGraph& open) {
         ASSERT_GE(open.graph->start(true), 0);
         // The wait's result is ignored because the loop asks the graph again at least every 100
         // ms. No stop follows, so destruction has to end the run's threads itself.
         while (!open.graph->isStreamFinished()) {
           open.collector->waitForPost(100ms);
         }
       }},
      {"positioned, not run",
       [](OpenGraph& open) { open.graph->setPositionInFrames(30); }},
      {"reset", [](OpenGraph& open) { open.graph->reset(); }},
      {"render failed",
       [](OpenGraph& open) {
         // The assignment destroys the rendered graph and puts one for a missing file in its
         // place.
         open.graph = std::make_unique<zedx::FileCaptureGraph>(
             scratchPath("no such file.avi"));
         open.graph->setVideoCallback(open.collector.get(),
                                      zedx::FileCaptureGraph::FORMAT_RGB24);
         EXPECT_EQ(open.graph->render(true), VFW_E_NOT_FOUND);
       }},
      {"never rendered",
       [](OpenGraph& open) {
         // This graph gets neither a callback nor a render before it is destroyed.
         open.graph =
             std::make_unique<zedx::FileCaptureGraph>(slowSample().path);
       }},
  };
  // Taken before the first graph exists, so each case must come back to exactly this number.
  const std::size_t threadsBefore = threadCount();
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenGraph open = openGraph(slowSample().path);
    ASSERT_TRUE(open.graph);
    c.bringAbout(open);
    // Only the graph goes; the collector stays alive so that a late callback would be counted, not
    // hit freed memory.
    open.graph.reset();
    const std::int64_t calls = open.collector->calls();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(open.collector->calls(), calls);
    EXPECT_EQ(threadCount(), threadsBefore);
  }
}

}  // namespace
}  // namespace qf_test::graph
