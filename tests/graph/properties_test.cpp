// What a rendered graph states about each sample, and what one full run
// delivers.
#include <gtest/gtest.h>

#include "frame_collector.h"
#include "sample_test.h"
#include "samples.h"
#include "zedx/exceptions.h"

namespace qf_test::graph {
namespace {

using zedx::DurationUnsupportedException;

class PropertiesTest : public SampleTest {};

// Covers the sample containers: AVI and MPEG-1 are named, and whatever else reaches the default is
// expected to hold WMA. The test compares the result with getFormatName(), so the spelling must
// match.
const char* audioName(Container container) {
  switch (container) {
    case Container::Avi:
      return "PCM";
    case Container::Mpeg1:
      return "MP2";
    default:
      return "WMA";
  }
}

TEST_P(PropertiesTest, StatesTheFileAsWritten) {
  OpenGraph open = openGraph(file().path);
  ASSERT_TRUE(open.graph);
  zedx::FileCaptureGraph& graph = *open.graph;
  const zedx::DXMediaInfo* video = graph.getVideoInfo();
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->getVideoWidth(), sampleSpec().width);
  EXPECT_EQ(video->getVideoHeight(), sampleSpec().height);
  const double rate = frameRate(sampleSpec());
  const double seconds = sampleSpec().frames / rate;
  // AVI samples are held to exact values. The others get tolerances, and asking them for a length
  // in frames must throw.
  if (statesFrameCount()) {
    EXPECT_DOUBLE_EQ(video->getAverageFrameRate(), rate);
    EXPECT_EQ(graph.getDurationInFrames(), sampleSpec().frames);
    EXPECT_DOUBLE_EQ(graph.getDurationInSeconds(), seconds);
  } else {
    EXPECT_NEAR(video->getAverageFrameRate(), rate, 1e-3);
    EXPECT_THROW(graph.getDurationInFrames(), DurationUnsupportedException);
    // The container's length, which coded audio may round up a little.
    EXPECT_NEAR(graph.getDurationInSeconds(), seconds, 0.15);
  }

  const zedx::DXMediaInfo* audio = graph.getAudioInfo();
  if (!sampleSpec().audio) {
    EXPECT_EQ(audio, nullptr);
    // Without audio the length in samples is 0 rather than an exception, and the test stops before
    // it would use the null audio pointer.
    EXPECT_EQ(graph.getDurationInSamples(), 0);
    return;
  }
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->getAudioSampleRate(), 44100);
  EXPECT_EQ(audio->getAudioNumChannels(), 2);
  EXPECT_EQ(audio->getAudioBitDepth(), 16);
  EXPECT_EQ(audio->getFormatName(), audioName(sampleSpec().container));
  // Adding 0.5 before the truncating cast rounds to the nearest sample: 2.4 s gives 105840 even if
  // the product falls just below it.
  if (sampleSpec().container == Container::Avi) {
    // PCM in AVI: the stream's length is its sample count.
    EXPECT_EQ(graph.getDurationInSamples(),
              static_cast<std::int64_t>(seconds * 44100 + 0.5));
  } else {
    // The 0.15 s tolerance from above, in samples: 0.15 * 44100 = 6615.
    EXPECT_NEAR(static_cast<double>(graph.getDurationInSamples()),
                seconds * 44100, 0.15 * 44100);
  }
}

TEST_P(PropertiesTest, AFullRunDeliversEveryFrameInOrder) {
  OpenGraph open = openGraph(file().path);
  ASSERT_TRUE(open.graph);
  HostRun run = runLikeHost(*open.graph, *open.collector);
  EXPECT_FALSE(run.leftWaiting);
  EXPECT_TRUE(run.finished);
  // Must stop the test on a mismatch, because front() below needs at least one frame.
  ASSERT_EQ(static_cast<int>(run.frames.size()), sampleSpec().frames);
  if (statesFrameCount()) {
    EXPECT_EQ(open.graph->getDurationInFrames(),
              static_cast<std::int64_t>(run.frames.size()));
  }
  for (std::size_t n = 0; n < run.frames.size(); ++n) {
    const auto frame = static_cast<std::int64_t>(n);
    EXPECT_EQ(run.frames[n].index, expectedIndex(sampleSpec(), frame))
        << "frame " << n;
    // The product is formed in integers and divided once, which makes an exact comparison
    // possible: frame 3 at 25/1 must be stamped 3 / 25 = 0.12.
    if (statesFrameCount()) {
      // Frame n is the frame at n / rate, repeats included.
      EXPECT_EQ(run.frames[n].seconds,
                static_cast<double>(frame * sampleSpec().rateDen) /
                    sampleSpec().rateNum)
          << "frame " << n;
    } else if (n > 0) {
      EXPECT_GT(run.frames[n].seconds, run.frames[n - 1].seconds);
    }
  }
  EXPECT_EQ(run.frames.front().seconds, 0.0);
}

TEST_P(PropertiesTest, RunsGiveEveryFrameTheSameTimeStamp) {
  OpenGraph open = openGraph(file().path);
  ASSERT_TRUE(open.graph);
  HostRun first = runLikeHost(*open.graph, *open.collector);
  // The second run uses the same graph and collector, so it has to be moved back to the start
  // first. Equal sizes are asserted before the loop indexes both runs with one n.
  open.graph->setPositionInSeconds(0.0);
  HostRun second = runLikeHost(*open.graph, *open.collector);
  ASSERT_EQ(first.frames.size(), second.frames.size());
  for (std::size_t n = 0; n < first.frames.size(); ++n) {
    EXPECT_EQ(first.frames[n].seconds, second.frames[n].seconds) << n;
  }
}

// Each test runs once per name. The names become part of the test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Samples, PropertiesTest,
                         testing::ValuesIn(sampleNames()), sampleName);

}  // namespace
}  // namespace qf_test::graph
