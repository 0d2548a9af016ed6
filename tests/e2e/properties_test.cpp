// The properties a host reads from a freshly opened reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "e2e_environment.h"
#include "frame_checks.h"

namespace qf_test::e2e {
namespace {

bool isAsfFamily(Container c) {
  return c == Container::Wmv || c == Container::Asf || c == Container::Asx;
}

using PropertiesTest = SampleTest;

TEST_P(PropertiesTest, VideoPropertiesDescribeTheFile) {
  const SampleSpec& spec = file().spec;
  auto control = newController();
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  ASSERT_TRUE(openReader(*control, file().path, reader));

  EXPECT_EQ(reader->getFilename(), file().path);
  EXPECT_TRUE(reader->hasVideo());
  EXPECT_EQ(reader->getWidth(), static_cast<unsigned>(spec.width));
  EXPECT_EQ(reader->getHeight(), static_cast<unsigned>(spec.height));

  // AVI and MPEG-1 carry the rate exactly; ASF only has millisecond time
  // stamps, from which the rate is averaged.
  const double rate = frameRate(spec);
#ifdef _WIN32
  // DirectShow's media type states the frame period in whole 100 ns units,
  // so even an exact rate comes back with that rounding (30 fps: 333333).
  const double exactTolerance = std::max(rate * 1e-6, rate * rate * 50e-9);
#else
  const double exactTolerance = rate * 1e-6;
#endif
  const double rateTolerance =
      isAsfFamily(spec.container) ? rate * 0.01 : exactTolerance;
  EXPECT_NEAR(reader->getFrameRate(), rate, rateTolerance);

  const double seconds = spec.frames / rate;
  EXPECT_NEAR(reader->getDuration(), seconds, std::max(3.0 / rate, 0.15))
      << spec.frames << " frames at " << rate << " per second";

  // Only AVI states an exact count; MPEG-1 and ASF do not, so their readers
  // report -1 and position by time.
  EXPECT_EQ(reader->getNumFrames(),
            spec.container == Container::Avi ? spec.frames : -1);

  // Whatever the codec and the format the graph was rendered with.
  EXPECT_EQ(reader->getVideoFormat(), "RGB24");
  EXPECT_EQ(reader->getBitDepth(), 24u);
  EXPECT_EQ(reader->getNumColorChannels(), 3u);
  // Never set by the plug-in: the host base class's initial values.
  EXPECT_EQ(reader->getVideoCodec(), "");
  EXPECT_FALSE(reader->isVideoSigned());
}

TEST_P(PropertiesTest, AudioPropertiesArePresentExactlyWhenWritten) {
  const SampleSpec& spec = file().spec;
  auto control = newController();
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  ASSERT_TRUE(openReader(*control, file().path, reader));

  EXPECT_EQ(reader->getAudioCodec(), "");
  if (!spec.audio) {
    EXPECT_FALSE(reader->hasAudio());
    EXPECT_EQ(reader->getSampleRate(), 0.0);
    EXPECT_EQ(reader->getNumChannels(), 0u);
    EXPECT_EQ(reader->getNumBits(), 0u);
    EXPECT_EQ(reader->getNumSamples(), 0u);
    EXPECT_EQ(reader->getAudioFormat(), "");
    return;
  }
  EXPECT_TRUE(reader->hasAudio());
  // The integer rate of the stream, exactly.
  EXPECT_EQ(reader->getSampleRate(), 44100.0);
  EXPECT_EQ(reader->getNumChannels(), 2u);
  // PCM is written at 16 bits; compressed formats decode to 16-bit samples.
  EXPECT_EQ(reader->getNumBits(), 16u);
  EXPECT_FALSE(reader->getAudioFormat().empty());
  // As long as the video, within a few audio frames.
  const double samples = 44100.0 * spec.frames / frameRate(spec);
  EXPECT_NEAR(static_cast<double>(reader->getNumSamples()), samples,
              0.15 * 44100.0);
}

INSTANTIATE_TEST_SUITE_P(Files, PropertiesTest,
                         testing::ValuesIn(readableSampleNames()),
                         sampleTestName);

}  // namespace
}  // namespace qf_test::e2e
