// The frame source after an interrupted read: it must go on with the frame
// after its newest one, losing and repeating none. Driven directly, with an
// interrupt that cuts reads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "frame_collector.h"
#include "frame_converter.h"
#include "frame_source.h"
#include "samples.h"
#include "source_stack.h"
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
    std::unique_ptr<SourceStack> stack = SourceStack::open(s.path);
    ASSERT_TRUE(stack);
    FrameSource& source = *stack->source;
    std::atomic<bool>& interrupt = stack->interrupt;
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

    // The streaming thread's loop, with a stop raised once for every frame:
    // frames the decoder has already put out come without a read, so only
    // some of the stops interrupt. The run after a stop goes on undisturbed.
    std::vector<std::int64_t> indices;
    int interrupted = 0;
    std::size_t raisedAt = SIZE_MAX;
    for (int guard = 0; guard < 10000; ++guard) {
      interrupt = raisedAt != indices.size();
      if (interrupt) raisedAt = indices.size();
      FrameSource::Step step = source.prepare();
      if (step == FrameSource::Step::Ready) step = source.following();
      interrupt = false;
      if (step == FrameSource::Step::Interrupted) {
        ++interrupted;
        continue;
      }
      if (source.prepare() == FrameSource::Step::End) break;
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
