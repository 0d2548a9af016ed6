// The streaming thread seen from the host: runs that stop and start again,
// the end of the stream, and the work the graph saves (recent frames,
// conversions only on request, no frame beyond what a host takes).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "frame_collector.h"
#include "qf_ext/graph_statistics.h"
#include "sample_test.h"
#include "samples.h"
#include "tools/samples/sample_maker.h"

namespace qf_test::graph {
namespace {

using Statistics = qf_ext::GraphStatistics;

class StreamingTest : public SampleTest {};

TEST_P(StreamingTest, StopAndStartGoOnWithTheNextFrame) {
  OpenGraph open = openGraph(file().path);
  ASSERT_TRUE(open.graph);
  std::vector<Delivered> all;
  // Runs of different lengths stop the thread at different places: between
  // frames, inside a read, with frames decoded ahead.
  const std::int64_t lengths[] = {1, 3, 2, 7, 1, 5, 4, 9, 1, 2};
  for (int round = 0; round < 200; ++round) {
    HostRun run =
        runLikeHost(*open.graph, *open.collector, lengths[round % 10]);
    ASSERT_FALSE(run.leftWaiting);
    all.insert(all.end(), run.frames.begin(), run.frames.end());
    if (run.finished) break;
  }
  ASSERT_EQ(static_cast<int>(all.size()), sampleSpec().frames);
  for (std::size_t n = 0; n < all.size(); ++n) {
    EXPECT_EQ(all[n].index,
              expectedIndex(sampleSpec(), static_cast<std::int64_t>(n)))
        << "frame " << n;
    if (n > 0) {
      EXPECT_GT(all[n].seconds, all[n - 1].seconds) << "frame " << n;
    }
  }
}

TEST_P(StreamingTest, AHostIsNeverLeftWaitingAtTheEnd) {
  OpenGraph open = openGraph(file().path);
  ASSERT_TRUE(open.graph);
  HostRun toEnd = runLikeHost(*open.graph, *open.collector);
  EXPECT_TRUE(toEnd.finished);
  EXPECT_FALSE(toEnd.leftWaiting);

  // Nothing left: finished from the start.
  HostRun again = runLikeHost(*open.graph, *open.collector);
  EXPECT_TRUE(again.finishedAtStart);
  EXPECT_TRUE(again.frames.empty());
  EXPECT_FALSE(again.leftWaiting);

  // Only the last frame left.
  open.graph->setPositionInFrames(sampleSpec().frames - 1);
  HostRun last = runLikeHost(*open.graph, *open.collector);
  EXPECT_TRUE(last.finished);
  EXPECT_FALSE(last.leftWaiting);
  ASSERT_EQ(last.frames.size(), 1u);
  EXPECT_EQ(last.frames[0].index,
            expectedIndex(sampleSpec(), sampleSpec().frames - 1));
}

// A host that says how many frames each read takes, as the plug-in does,
// gets exactly those; reads that go on where the last one ended find their
// frames decoded and converted meanwhile: over the file, each frame is
// converted once and delivered once.
TEST_P(StreamingTest, ReadsThatGoOnConvertEachFrameOnce) {
  OpenGraph open = openGraph(file().path);
  ASSERT_TRUE(open.graph);
  zedx::FileCaptureGraph& graph = *open.graph;
  const std::int64_t frames = sampleSpec().frames;
  const Statistics before = qf_ext::graphStatistics(graph);
  const std::int64_t lengths[] = {7, 1, 1, 12, 3};
  std::int64_t next = 0;
  for (int read = 0; next < frames; ++read) {
    SCOPED_TRACE("read " + std::to_string(read) + " from frame " +
                 std::to_string(next));
    const std::int64_t wanted = std::min(lengths[read % 5], frames - next);
    open.collector->allowCalls(open.collector->calls() + wanted);
    graph.setPositionInFrames(next);
    HostRun run = runLikeHost(graph, *open.collector, wanted);
    ASSERT_FALSE(run.leftWaiting);
    ASSERT_EQ(static_cast<std::int64_t>(run.frames.size()), wanted);
    for (std::int64_t i = 0; i < wanted; ++i) {
      EXPECT_EQ(run.frames[static_cast<std::size_t>(i)].index,
                expectedIndex(sampleSpec(), next + i))
          << "frame " << next + i;
    }
    next += wanted;
  }
  const Statistics after = qf_ext::graphStatistics(graph);
  EXPECT_EQ(after.framesDelivered - before.framesDelivered, frames);
  EXPECT_EQ(after.framesConverted - before.framesConverted, frames);
}

TEST_P(StreamingTest, ACountingRunConvertsNothing) {
  OpenGraph open = openGraph(file().path, zedx::FileCaptureGraph::FORMAT_RGB24,
                             Reading::CountOnly);
  ASSERT_TRUE(open.graph);
  Statistics before = qf_ext::graphStatistics(*open.graph);
  HostRun run = runLikeHost(*open.graph, *open.collector);
  Statistics after = qf_ext::graphStatistics(*open.graph);
  EXPECT_EQ(static_cast<int>(run.frames.size()), sampleSpec().frames);
  EXPECT_EQ(after.framesDelivered - before.framesDelivered,
            sampleSpec().frames);
  EXPECT_EQ(after.framesConverted, before.framesConverted);
}

// Planar pictures the callback keeps as shared stay as they were delivered
// while later frames are converted, over several runs, and outlive the
// graph; they match what GetPointer gave for the same frame. YCbCr samples
// share nothing.
TEST_P(StreamingTest, SharedPicturesKeepTheirFrameAfterTheGraphIsGone) {
  using Format = zedx::FileCaptureGraph::VideoFrameFormat;
  for (Format format : {zedx::FileCaptureGraph::FORMAT_RGB24,
                        zedx::FileCaptureGraph::FORMAT_YCBCR444}) {
    OpenGraph open = openGraph(file().path, format);
    ASSERT_TRUE(open.graph);
    const zedx::DXMediaInfo* info = open.graph->getVideoInfo();
    const int width = info->getVideoWidth();
    const int height = info->getVideoHeight();
    open.collector->keepSharedPictures();
    std::vector<Delivered> all;
    const std::int64_t lengths[] = {1, 5, 2, 9};
    for (int round = 0; round < 200; ++round) {
      HostRun run =
          runLikeHost(*open.graph, *open.collector, lengths[round % 4]);
      ASSERT_FALSE(run.leftWaiting);
      all.insert(all.end(), run.frames.begin(), run.frames.end());
      if (run.finished) break;
    }
    open.graph.reset();
    // One kept picture per delivery, in the order of run.frames, whose
    // stamps were read through GetPointer as each was delivered.
    const std::vector<std::shared_ptr<const qf_ext::PlanarPicture>> pictures =
        open.collector->sharedPictures();
    ASSERT_EQ(pictures.size(), all.size());
    ASSERT_EQ(static_cast<int>(all.size()), sampleSpec().frames);
    std::vector<std::uint8_t> planar(static_cast<std::size_t>(width) * height *
                                     3);
    for (std::size_t n = 0; n < pictures.size(); ++n) {
      const std::int64_t expected =
          expectedIndex(sampleSpec(), static_cast<std::int64_t>(n));
      EXPECT_EQ(all[n].index, expected)
          << "frame " << n << ", format " << format;
      if (format == zedx::FileCaptureGraph::FORMAT_YCBCR444) {
        EXPECT_EQ(pictures[n], nullptr) << "frame " << n;
        continue;
      }
      ASSERT_NE(pictures[n], nullptr) << "frame " << n;
      ASSERT_EQ(pictures[n]->width, width);
      ASSERT_EQ(pictures[n]->height, height);
      const std::size_t plane = pictures[n]->planeBytes();
      for (int channel = 0; channel < 3; ++channel) {
        std::copy(pictures[n]->planes[channel],
                  pictures[n]->planes[channel] + plane,
                  planar.begin() + channel * plane);
      }
      EXPECT_EQ(readFrameIndex(planar.data(), width, height), expected)
          << "frame " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, StreamingTest,
                         testing::ValuesIn(sampleNames()), sampleName);

// The plug-in's pattern: it stops after its last wanted frame (the thread
// has delivered a few more by then) and positions the next read at the
// frame after it.
TEST(RecentFrames, ASeekToAJustDeliveredFrameCostsNoDemuxerSeek) {
  for (const char* name :
       {"avi_mpeg4_60f_b2_audio", "avi_mpeg4_60f_repeat4",
        "mpg_mpeg1video_60f_b2_audio", "wmv_wmv2_60f_audio"}) {
    SCOPED_TRACE(name);
    const Sample& s = sample(name);
    ASSERT_TRUE(s.error.empty()) << s.error;
    OpenGraph open = openGraph(s.path);
    ASSERT_TRUE(open.graph);
    const std::int64_t start = 20;
    open.graph->setPositionInFrames(start);
    // A slow host keeps the thread from running far ahead of the stop.
    open.collector->setDelay(std::chrono::milliseconds(2));
    HostRun first = runLikeHost(*open.graph, *open.collector, 10);
    ASSERT_GE(first.frames.size(), 10u);
    const std::int64_t seeks =
        qf_ext::graphStatistics(*open.graph).demuxerSeeks;
    // The last wanted frame, the last one delivered, and the one after it
    // (decoded ahead, never delivered).
    const auto delivered = static_cast<std::int64_t>(first.frames.size());
    for (std::int64_t frame :
         {start + 9, start + delivered - 1, start + delivered}) {
      SCOPED_TRACE(frame);
      open.graph->setPositionInFrames(frame);
      HostRun again = runLikeHost(*open.graph, *open.collector, 1);
      ASSERT_FALSE(again.frames.empty());
      EXPECT_EQ(again.frames.front().index, expectedIndex(s.sampleSpec, frame));
      if (frame - start < delivered) {
        // By time as well, as the plug-in positions files of unknown length.
        const Delivered& wanted =
            first.frames[static_cast<std::size_t>(frame - start)];
        open.graph->setPositionInSeconds(wanted.seconds);
        again = runLikeHost(*open.graph, *open.collector, 1);
        ASSERT_FALSE(again.frames.empty());
        EXPECT_EQ(again.frames.front().index, wanted.index);
        EXPECT_EQ(again.frames.front().seconds, wanted.seconds);
      }
    }
    EXPECT_EQ(qf_ext::graphStatistics(*open.graph).demuxerSeeks, seeks);
  }
}

TEST(RecentFrames, PositionZeroBeforeAnyDeliveryCostsNothing) {
  const Sample& s = sample("mpg_mpeg1video_60f_b2_audio");
  ASSERT_TRUE(s.error.empty()) << s.error;
  OpenGraph open = openGraph(s.path);
  ASSERT_TRUE(open.graph);
  open.graph->setPositionInSeconds(0.0);
  open.graph->setPositionInSeconds(0.0);
  HostRun run = runLikeHost(*open.graph, *open.collector, 1);
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(run.frames.front().index, 0);
  // Back to the start after a short run: frame 0 is still held.
  open.graph->setPositionInSeconds(0.0);
  open.graph->setPositionInSeconds(0.0);
  run = runLikeHost(*open.graph, *open.collector, 1);
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(run.frames.front().index, 0);
  EXPECT_EQ(qf_ext::graphStatistics(*open.graph).demuxerSeeks, 0);
}

// Allowed one frame, a run decodes nothing after it, however late the host
// stops it; each read positions elsewhere, backwards too.
TEST(Allowance, ARunAllowedOneFrameDecodesNothingAfterIt) {
  const Sample& s = sample("avi_mpeg4_60f_b2_audio");
  ASSERT_TRUE(s.error.empty()) << s.error;
  OpenGraph open = openGraph(s.path);
  ASSERT_TRUE(open.graph);
  zedx::FileCaptureGraph& graph = *open.graph;
  std::atomic<std::int64_t> decodedAtPost{-1};
  open.collector->setEndProbe([&] {
    std::int64_t none = -1;
    decodedAtPost.compare_exchange_strong(
        none, qf_ext::graphStatistics(graph).framesDecoded);
  });
  for (std::int64_t target : {40, 5, 23, 24}) {
    SCOPED_TRACE("frame " + std::to_string(target));
    decodedAtPost = -1;
    open.collector->allowCalls(open.collector->calls() + 1);
    graph.setPositionInFrames(target);
    ASSERT_EQ(graph.start(false), S_OK);
    ASSERT_TRUE(open.collector->waitForPost(std::chrono::seconds(5)));
    // Time for a decode that should not happen.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::int64_t decodedLater =
        qf_ext::graphStatistics(graph).framesDecoded;
    EXPECT_FALSE(graph.isStreamFinished());
    graph.stop();
    const std::vector<Delivered> frames = open.collector->take();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].index, expectedIndex(s.sampleSpec, target));
    EXPECT_EQ(decodedLater, decodedAtPost.load());
  }
}

TEST(Conversion, FramesDecodedOnlyToReachATargetAreNotConverted) {
  const Sample& s = sample("avi_mpeg4_60f_b2_audio");
  ASSERT_TRUE(s.error.empty()) << s.error;
  OpenGraph open = openGraph(s.path);
  ASSERT_TRUE(open.graph);
  // Ten frames after the key frame at 3 * gop.
  const std::int64_t target = 3 * s.sampleSpec.gop + 10;
  // Conversions by the end of the first delivery: the graph is parked then
  // (nothing is queued behind the frame being delivered), whereas after a
  // late stop the frame queued next may have been converted ahead and not
  // delivered, as the handoff documents.
  zedx::FileCaptureGraph& graph = *open.graph;
  std::atomic<std::int64_t> convertedByFirst{-1};
  open.collector->setEndProbe([&] {
    std::int64_t none = -1;
    convertedByFirst.compare_exchange_strong(
        none, qf_ext::graphStatistics(graph).framesConverted);
  });
  Statistics before = qf_ext::graphStatistics(graph);
  graph.setPositionInFrames(target);
  HostRun run = runLikeHost(graph, *open.collector, 1);
  Statistics after = qf_ext::graphStatistics(graph);
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(run.frames.front().index, target);
  const std::int64_t delivered = after.framesDelivered - before.framesDelivered;
  EXPECT_EQ(delivered, static_cast<std::int64_t>(run.frames.size()));
  // The pictures the target needs are decoded before it is delivered (of
  // the ten frames before it, at least the key and the P pictures between
  // the B pairs); none of them is converted, only the target itself.
  EXPECT_EQ(convertedByFirst.load() - before.framesConverted, 1);
  // Every frame delivered was read, so converted.
  EXPECT_GE(after.framesConverted - before.framesConverted, delivered);
  EXPECT_GE(after.framesDecoded - before.framesDecoded, delivered + 3);
  EXPECT_GE(after.demuxerSeeks - before.demuxerSeeks, 1);
}

}  // namespace
}  // namespace qf_test::graph
