// How many frames a graph keeps for its picture size: what measured fastest
// up to 1920x1080, and memory bounded by bytes beyond, up to the largest
// pictures the graph opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_budget.h"
#include "frame_collector.h"
#include "samples.h"

namespace qf_test::graph {
namespace {

using zedx::av::frameBudget;
using zedx::av::FrameBudget;
using zedx::av::kMaxHandoffFrames;

struct Size {
  int width;
  int height;
};

// 4:2:0, as most of the codecs read decode.
std::int64_t pictureBytes(const Size& size) {
  return std::int64_t{size.width} * size.height * 3 / 2;
}

TEST(FrameBudget, UpTo1080pTheQueueIsFullAndTheRingTakesItBack) {
  for (Size size :
       {Size{320, 240}, Size{640, 480}, Size{1280, 720}, Size{1920, 1080}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" +
                 std::to_string(size.height));
    const FrameBudget budget =
        frameBudget(size.width, size.height, pictureBytes(size));
    EXPECT_EQ(budget.handoffFrames, kMaxHandoffFrames);
    // The queued frames, the one decoded ahead and the one being delivered:
    // a stop hands them back without a seek.
    EXPECT_GE(budget.ringFrames, budget.handoffFrames + 4);
    EXPECT_EQ(budget.decoderThreads, 0) << "as many as FFmpeg picks";
  }
  EXPECT_EQ(frameBudget(320, 240, pictureBytes({320, 240})).ringFrames, 16u);
  EXPECT_EQ(frameBudget(1280, 720, pictureBytes({1280, 720})).ringFrames, 12u);
}

TEST(FrameBudget, LargerPicturesKeepFewerFramesBoundedByBytes) {
  for (Size size : {Size{2560, 1440}, Size{3840, 2160}, Size{4095, 4095},
                    Size{7680, 4320}, Size{8192, 8192}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" +
                 std::to_string(size.height));
    const std::int64_t picture = pictureBytes(size);
    const std::int64_t sample = std::int64_t{3} * size.width * size.height;
    const FrameBudget budget = frameBudget(size.width, size.height, picture);
    // Still enough to decode while delivering, and for the frame source.
    EXPECT_GE(budget.handoffFrames, 2u);
    EXPECT_GE(budget.ringFrames, 4u);
    // Beyond those floors, a bound in bytes and not in frames.
    const auto handoffBytes = static_cast<std::int64_t>(budget.handoffFrames) *
                              (picture + 2 * sample);
    EXPECT_LE(handoffBytes, std::max<std::int64_t>(std::int64_t{96} << 20,
                                                   2 * (picture + 2 * sample)));
    const auto ringBytes =
        static_cast<std::int64_t>(budget.ringFrames) * picture;
    EXPECT_LE(ringBytes,
              std::max<std::int64_t>(std::int64_t{64} << 20, 4 * picture));
    // Fewer decoder threads (FFmpeg starts up to 16), each holding about
    // two pictures.
    EXPECT_GE(budget.decoderThreads, 0);
    const int threads = budget.decoderThreads == 0 ? 16 : budget.decoderThreads;
    EXPECT_LE(threads * 2 * picture,
              std::max<std::int64_t>(std::int64_t{192} << 20, 2 * picture));
  }
}

TEST(FrameBudget, AnUnknownSizeGetsTheDefaults) {
  const FrameBudget budget = frameBudget(0, 0, -1);
  EXPECT_EQ(budget.handoffFrames, kMaxHandoffFrames);
  EXPECT_EQ(budget.ringFrames, 16u);
  // An unknown layout counts as 4:2:0.
  EXPECT_EQ(frameBudget(7680, 4320, -1).ringFrames,
            frameBudget(7680, 4320, pictureBytes({7680, 4320})).ringFrames);
}

// At 3840x2160 the ring is smaller than what a stop hands back at most:
// runs that stop and start again, and positions by frame (AVI) and by time
// (WMV), are exact all the same.
class LargePictureTest : public testing::TestWithParam<Container> {};

TEST_P(LargePictureTest, StopsAndPositionsStayExact) {
  SampleSpec spec;
  spec.container = GetParam();
  spec.codec = defaultCodec(spec.container);
  spec.width = 3840;
  spec.height = 2160;
  spec.frames = 30;
  spec.gop = 12;
  ASSERT_LT(frameBudget(spec.width, spec.height,
                        pictureBytes({spec.width, spec.height}))
                .ringFrames,
            kMaxHandoffFrames + 4);
  const std::string path =
      scratchPath(std::string("large") + fileExtension(spec.container));
  writeSample(spec, path);
  OpenGraph open = openGraph(path);
  ASSERT_TRUE(open.graph);

  std::vector<Delivered> all;
  const std::int64_t lengths[] = {2, 1, 4, 3};
  for (int round = 0; round < 40; ++round) {
    HostRun run = runLikeHost(*open.graph, *open.collector, lengths[round % 4]);
    ASSERT_FALSE(run.leftWaiting);
    all.insert(all.end(), run.frames.begin(), run.frames.end());
    if (run.finished) break;
  }
  ASSERT_EQ(static_cast<int>(all.size()), spec.frames);
  for (std::size_t n = 0; n < all.size(); ++n) {
    EXPECT_EQ(all[n].index, static_cast<std::int64_t>(n)) << "frame " << n;
  }
  // Back to frames and times a run has shown.
  for (std::int64_t n : {17, 3, 25, 12}) {
    if (spec.container == Container::Avi) {
      open.graph->setPositionInFrames(n);
    } else {
      open.graph->setPositionInSeconds(
          all[static_cast<std::size_t>(n)].seconds);
    }
    HostRun run = runLikeHost(*open.graph, *open.collector, 1);
    ASSERT_FALSE(run.leftWaiting) << "frame " << n;
    ASSERT_FALSE(run.frames.empty()) << "frame " << n;
    EXPECT_EQ(run.frames.front().index, n);
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, LargePictureTest,
                         testing::Values(Container::Avi, Container::Wmv),
                         [](const testing::TestParamInfo<Container>& info) {
                           return std::string(containerName(info.param));
                         });

}  // namespace
}  // namespace qf_test::graph
