// The frame source after an interrupted read: the demuxer's position is
// lost, and the source must go on with the frame after its newest one.
// Driven directly, with an interrupt that cuts reads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "decoder.h"
#include "demuxer.h"
#include "frame_collector.h"
#include "frame_converter.h"
#include "frame_source.h"
#include "media_facts.h"
#include "samples.h"
#include "tools/samples/sample_maker.h"

namespace qf_test::graph {
namespace {

using zedx::av::FrameSource;

TEST(Resync, AnInterruptedReadLosesAndRepeatsNoFrame) {
  for (const char* name :
       {"avi_mpeg4_60f_b2_audio", "avi_mpeg4_60f_repeat4",
        "mpg_mpeg1video_60f_b2_audio", "wmv_wmv2_60f_audio"}) {
    SCOPED_TRACE(name);
    const Sample& s = sample(name);
    ASSERT_TRUE(s.error.empty()) << s.error;
    std::atomic<bool> interrupt{false};
    zedx::av::WorkCounters counters;
    zedx::av::Demuxer demuxer(&interrupt, &counters,
                              std::chrono::milliseconds(0));
    ASSERT_EQ(demuxer.open(s.path), S_OK);
    const AVCodec* codec = nullptr;
    int stream = av_find_best_stream(demuxer.context(), AVMEDIA_TYPE_VIDEO, -1,
                                     -1, &codec, 0);
    ASSERT_GE(stream, 0);
    zedx::av::MediaFacts facts =
        zedx::av::describeMedia(demuxer, stream, s.path);
    zedx::av::Decoder decoder(*demuxer.stream(stream), *codec, true);
    FrameSource::Config config;
    config.stream = stream;
    config.framesByTime = facts.framesByTime;
    config.frameCount = facts.frames;
    config.frameRate = facts.frameRate;
    FrameSource source(demuxer, decoder, config, counters);
    ASSERT_TRUE(source.begin());
    const zedx::av::SampleLayout layout = zedx::av::SampleLayout::Rgb;
    zedx::av::FrameConverter converter(
        s.sampleSpec.width, s.sampleSpec.height, layout,
        zedx::av::SampleBufferPool::make(
            zedx::av::FrameConverter::pictureBytes(s.sampleSpec.width,
                                                   s.sampleSpec.height, layout),
            1));
    std::vector<std::uint8_t> planar(3 * s.sampleSpec.width *
                                     s.sampleSpec.height);

    // The streaming thread's loop, with a stop raised while it reads ahead
    // every third frame.
    std::vector<std::int64_t> indices;
    int interrupted = 0;
    std::size_t raisedAt = 0;
    for (int guard = 0; guard < 10000; ++guard) {
      // Once per third frame; the run after the stop goes on undisturbed.
      interrupt = indices.size() % 3 == 2 && raisedAt != indices.size();
      if (interrupt) raisedAt = indices.size();
      FrameSource::Step step = source.prepare(0);
      if (step == FrameSource::Step::Ready) step = source.prepare(1);
      interrupt = false;
      if (step == FrameSource::Step::Interrupted) {
        ++interrupted;
        continue;
      }
      if (source.prepare(0) == FrameSource::Step::End) break;
      converter.convert(*source.current().picture);
      samplePlanes(converter.packedPicture(), s.sampleSpec.width,
                   s.sampleSpec.height, converter.stride(), false,
                   planar.data());
      indices.push_back(readFrameIndex(planar.data(), s.sampleSpec.width,
                                       s.sampleSpec.height));
      source.advance();
    }
    EXPECT_GT(interrupted, 0);
    ASSERT_EQ(static_cast<int>(indices.size()), s.sampleSpec.frames);
    for (std::size_t n = 0; n < indices.size(); ++n) {
      EXPECT_EQ(indices[n],
                expectedIndex(s.sampleSpec, static_cast<std::int64_t>(n)))
          << "frame " << n;
    }
  }
}

}  // namespace
}  // namespace qf_test::graph
