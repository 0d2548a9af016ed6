// Positioning by frame number and by time: the next run delivers the frame
// asked for first, and nothing when the position lies past the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "frame_collector.h"
#include "qf_ext/graph_statistics.h"
#include "sample_test.h"
#include "samples.h"

namespace qf_test::graph {
namespace {

class PositioningTest : public SampleTest {
 protected:
  // Key frames, the frames on either side, the ends and a few others, in an
  // order that jumps back and forth.
  std::vector<std::int64_t> positions() const {
    const std::int64_t last = sampleSpec().frames - 1;
    const std::int64_t gop = sampleSpec().gop;
    std::vector<std::int64_t> list = {
        last,    0,           gop + 1, gop,          gop - 1, 2 * gop + 1,
        7,       2 * gop - 1, 2 * gop, last / 2 + 3, 1,       last - 1,
        3 * gop, 3 * gop - 1, 2,       last,         3};
    list.erase(std::remove_if(list.begin(), list.end(),
                              [last](std::int64_t n) { return n > last; }),
               list.end());
    return list;
  }
  double secondsOf(std::int64_t frame) const {
    return static_cast<double>(frame * sampleSpec().rateDen) /
           sampleSpec().rateNum;
  }
};

TEST_P(PositioningTest, FramePositionsDeliverThatFrameFirst) {
  OpenGraph open = openGraph(file().path);
  ASSERT_TRUE(open.graph);
  for (std::int64_t n : positions()) {
    open.graph->setPositionInFrames(n);
    HostRun run = runLikeHost(*open.graph, *open.collector, 1);
    ASSERT_FALSE(run.frames.empty()) << "frame " << n;
    EXPECT_EQ(run.frames.front().index, expectedIndex(sampleSpec(), n))
        << "frame " << n;
    if (statesFrameCount()) {
      EXPECT_EQ(run.frames.front().seconds, secondsOf(n)) << "frame " << n;
    }
  }
}

TEST_P(PositioningTest, TimePositionsFromAnEarlierRunDeliverThatFrameFirst) {
  OpenGraph open = openGraph(file().path);
  ASSERT_TRUE(open.graph);
  HostRun recorded = runLikeHost(*open.graph, *open.collector);
  ASSERT_EQ(static_cast<int>(recorded.frames.size()), sampleSpec().frames);
  const double halfFrame = 0.5 / frameRate(sampleSpec());
  for (std::int64_t n : positions()) {
    const Delivered& wanted = recorded.frames[static_cast<std::size_t>(n)];
    // The time stamp itself, and a time inside the frame's span.
    for (double at : {wanted.seconds, wanted.seconds + halfFrame}) {
      open.graph->setPositionInSeconds(at);
      HostRun run = runLikeHost(*open.graph, *open.collector, 1);
      ASSERT_FALSE(run.frames.empty()) << "frame " << n << " at " << at;
      EXPECT_EQ(run.frames.front().index, wanted.index)
          << "frame " << n << " at " << at;
      EXPECT_EQ(run.frames.front().seconds, wanted.seconds)
          << "frame " << n << " at " << at;
    }
  }
}

// Containers whose own seeks land late or early (MPEG program streams, ASF)
// still start decoding at the key frame before the target, once a run has
// shown where the key frames are.
TEST_P(PositioningTest, TimePositionsDecodeFromTheKeyFrameBeforeOnly) {
  if (statesFrameCount()) GTEST_SKIP() << "positioned by frame number";
  OpenGraph open = openGraph(file().path);
  ASSERT_TRUE(open.graph);
  HostRun recorded = runLikeHost(*open.graph, *open.collector);
  ASSERT_EQ(static_cast<int>(recorded.frames.size()), sampleSpec().frames);
  // A host slow to stop lets the graph deliver, and so decode, ever further
  // (its decode-ahead grows with the frames delivered). The second post
  // parks it: its decoding thread waits for room until that frame is
  // handed back. What it decoded by then, or by the stop when the host was
  // in time, is the most a single-frame read costs, whatever the load.
  zedx::FileCaptureGraph& graph = *open.graph;
  std::atomic<int> posts{0};
  std::atomic<std::int64_t> decodedAtSecondPost{-1};
  open.collector->setProbe([&] {
    if (++posts == 2) {
      decodedAtSecondPost = qf_ext::graphStatistics(graph).framesDecoded;
    }
  });
  const std::int64_t gop = sampleSpec().gop;
  for (std::int64_t n : positions()) {
    const auto before = qf_ext::graphStatistics(graph).framesDecoded;
    posts = 0;
    decodedAtSecondPost = -1;
    graph.setPositionInSeconds(
        recorded.frames[static_cast<std::size_t>(n)].seconds);
    HostRun run = runLikeHost(graph, *open.collector, 1);
    ASSERT_FALSE(run.frames.empty()) << "frame " << n;
    const std::int64_t by = decodedAtSecondPost >= 0
                                ? decodedAtSecondPost.load()
                                : qf_ext::graphStatistics(graph).framesDecoded;
    const auto decoded = by - before;
    // From the key frame before, plus the one frame decoded ahead, the
    // second frame the run may go on to (with its own one ahead), and the
    // reordering of B-frames (whose key frame may be the one before that).
    EXPECT_LE(decoded, n % gop + 4 + 2 * sampleSpec().bframes) << "frame " << n;
  }
}

// Before the length of a time-positioned file is known, a frame is posted
// only once the one after it is decoded (were there none, the host must
// know before the post). A run that reached the end shows the length, and
// later reads post without that extra decode.
TEST_P(PositioningTest, NoReadDecodesAheadWhetherTheEndIsKnownOrNot) {
  if (statesFrameCount()) GTEST_SKIP() << "the file states its length";
  const std::int64_t frames = sampleSpec().frames;
  const std::int64_t gop = sampleSpec().gop;
  // Far from the frames either run leaves among the recent ones, and going
  // backwards, so that every read seeks and both series take the same path.
  std::vector<std::int64_t> early;
  for (std::int64_t n : {2 * gop + 1, gop + 1, std::int64_t{2}}) {
    if (n < frames - 24) early.push_back(n);
  }
  ASSERT_GE(early.size(), 2u);

  OpenGraph open;
  // Frames decoded when the first post of a run arrives; the decoding
  // thread goes on only after that post was handled.
  std::atomic<std::int64_t> decodedAtPost{-1};
  // Each read also checks that it did not decode to the end of the file:
  // false when it may have (the length would then be known).
  auto decodesFor = [&](const Delivered& frame, std::int64_t n,
                        bool& shortOfTheEnd) {
    zedx::FileCaptureGraph& graph = *open.graph;
    const std::int64_t before = qf_ext::graphStatistics(graph).framesDecoded;
    decodedAtPost = -1;
    graph.setPositionInSeconds(frame.seconds);
    HostRun run = runLikeHost(graph, *open.collector, 1, Stop::OnTime);
    EXPECT_FALSE(run.frames.empty());
    EXPECT_GE(decodedAtPost.load(), before);
    // Decoding starts at or before frame n; the end lies frames - n on.
    if (qf_ext::graphStatistics(graph).framesDecoded - before >= frames - n) {
      shortOfTheEnd = false;
    }
    return decodedAtPost.load() - before;
  };

  // The first phase must leave the length unknown. The streaming thread is
  // held after the frames each run wants, so the graph decodes no more
  // than its bounded decode-ahead; only a stop that lands after the hold's
  // release and a further delivery could let it reach the end, which the
  // counts show, and the phase is then run again on a new graph.
  constexpr int kAttempts = 5;
  std::vector<Delivered> partialFrames;
  std::vector<std::int64_t> unknownLength;
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, kAttempts) << "every first phase reached the end";
    open.graph.reset();  // before the collector it calls
    open = openGraph(file().path);
    ASSERT_TRUE(open.graph);
    zedx::FileCaptureGraph* graph = open.graph.get();
    open.collector->setProbe([&decodedAtPost, graph] {
      std::int64_t none = -1;
      decodedAtPost.compare_exchange_strong(
          none, qf_ext::graphStatistics(*graph).framesDecoded);
    });
    // Short of the end by more than the graph decodes ahead (the handoff's
    // depth and the frame decoded ahead of it): the length is still
    // unknown, the key frames are.
    const std::int64_t shortOfEnd = frames - 8;
    HostRun partial =
        runLikeHost(*graph, *open.collector, shortOfEnd, Stop::OnTime);
    ASSERT_GE(static_cast<std::int64_t>(partial.frames.size()), shortOfEnd);
    // The run started at the first frame: it reached the end only if it
    // decoded them all.
    bool shortOfTheEnd = qf_ext::graphStatistics(*graph).framesDecoded < frames;
    partialFrames = partial.frames;
    unknownLength.clear();
    for (std::int64_t n : early) {
      unknownLength.push_back(decodesFor(
          partialFrames[static_cast<std::size_t>(n)], n, shortOfTheEnd));
    }
    if (shortOfTheEnd) break;
  }

  // The index knows whether a frame is the last without decoding the one
  // after it: a read costs the same once the whole file was read.
  open.graph->setPositionInSeconds(0.0);
  HostRun whole = runLikeHost(*open.graph, *open.collector);
  ASSERT_TRUE(whole.finished);
  for (std::size_t i = 0; i < early.size(); ++i) {
    bool unused = true;
    EXPECT_EQ(decodesFor(partialFrames[static_cast<std::size_t>(early[i])],
                         early[i], unused),
              unknownLength[i])
        << "frame " << early[i];
  }
}

TEST_P(PositioningTest, TimeZeroAndEarlierDeliverTheFirstFrame) {
  OpenGraph open = openGraph(file().path);
  ASSERT_TRUE(open.graph);
  for (double at : {0.0, -1.0, 0.0}) {
    // Move away from the start first, so that the start has to be found.
    open.graph->setPositionInFrames(sampleSpec().frames / 2);
    runLikeHost(*open.graph, *open.collector, 3);
    open.graph->setPositionInSeconds(at);
    HostRun run = runLikeHost(*open.graph, *open.collector, 1);
    ASSERT_FALSE(run.frames.empty()) << "at " << at;
    EXPECT_EQ(run.frames.front().index, 0) << "at " << at;
    EXPECT_EQ(run.frames.front().seconds, 0.0) << "at " << at;
  }
}

TEST_P(PositioningTest, PositionsPastTheEndDeliverNothing) {
  OpenGraph open = openGraph(file().path);
  ASSERT_TRUE(open.graph);
  const double length = sampleSpec().frames / frameRate(sampleSpec());
  struct Case {
    bool byFrames;
    std::int64_t frame;
    double seconds;
  };
  for (const Case& c : {Case{true, sampleSpec().frames, 0.0},
                        Case{true, sampleSpec().frames + 25, 0.0},
                        Case{false, 0, length + 1.0}}) {
    if (c.byFrames) {
      open.graph->setPositionInFrames(c.frame);
    } else {
      open.graph->setPositionInSeconds(c.seconds);
    }
    HostRun run = runLikeHost(*open.graph, *open.collector);
    EXPECT_TRUE(run.finishedAtStart) << c.frame << " / " << c.seconds;
    EXPECT_TRUE(run.frames.empty()) << c.frame << " / " << c.seconds;
    EXPECT_FALSE(run.leftWaiting);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, PositioningTest,
                         testing::ValuesIn(sampleNames()), sampleName);

// A program stream with key frames at scene cuts, closer together than its
// GOP length, so they are its only key frames besides the first. Single
// frame reads in a fresh graph, jumping back and forth: each decodes from
// its target's key frame, even where an earlier read showed only the key
// frames before it, and a read just after another seeks over a key frame
// between them instead of decoding through it.
TEST(SceneCutPositioningTest, ReadsDecodeFromTheTargetsOwnKeyFrame) {
  const Sample& cuts = sample("mpg_mpeg1video_60f_g24_cuts");
  ASSERT_TRUE(cuts.error.empty()) << cuts.error;
  const SampleSpec& spec = cuts.sampleSpec;
  auto keyBefore = [&spec](std::int64_t n) {
    std::int64_t key = 0;
    for (int cut : spec.sceneCuts) {
      if (cut <= n) key = std::max<std::int64_t>(key, cut);
    }
    return key;
  };
  OpenGraph open = openGraph(cuts.path);
  ASSERT_TRUE(open.graph);
  zedx::FileCaptureGraph& graph = *open.graph;
  // As in TimePositionsDecodeFromTheKeyFrameBeforeOnly: what was decoded by
  // the second post is the most a single-frame read costs.
  std::atomic<int> posts{0};
  std::atomic<std::int64_t> decodedAtSecondPost{-1};
  open.collector->setProbe([&] {
    if (++posts == 2) {
      decodedAtSecondPost = qf_ext::graphStatistics(graph).framesDecoded;
    }
  });
  const double frameSeconds = 1.0 / frameRate(spec);
  for (std::int64_t n : {20, 5, 40, 35, 10, 12, 16, 33, 50, 45, 30, 58}) {
    const auto before = qf_ext::graphStatistics(graph).framesDecoded;
    posts = 0;
    decodedAtSecondPost = -1;
    // Inside the frame's span: its time stamp is n frames after the first.
    graph.setPositionInSeconds((static_cast<double>(n) + 0.5) * frameSeconds);
    HostRun run = runLikeHost(graph, *open.collector, 1);
    ASSERT_FALSE(run.frames.empty()) << "frame " << n;
    EXPECT_EQ(run.frames.front().index, n);
    const std::int64_t by = decodedAtSecondPost >= 0
                                ? decodedAtSecondPost.load()
                                : qf_ext::graphStatistics(graph).framesDecoded;
    // The key frame to the target, and at most the frames decoded ahead
    // (see TimePositionsDecodeFromTheKeyFrameBeforeOnly).
    EXPECT_LE(by - before, n - keyBefore(n) + 1 + 3) << "frame " << n;
  }
}

}  // namespace
}  // namespace qf_test::graph
