// The samples' pixels: RGB24 against a straightforward reference at even
// and odd sizes (so that row padding shows), YCbCr against RGB24, and the
// colours the sample maker painted.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "frame_collector.h"
#include "reference_picture.h"
#include "samples.h"
#include "tools/samples/sample_maker.h"

namespace qf_test::graph {
namespace {

using Format = zedx::FileCaptureGraph::VideoFrameFormat;

// The first frame as the graph delivers it in format, in planar RGB.
std::vector<std::uint8_t> firstPicture(const std::string& path, Format format,
                                       std::vector<std::uint8_t>* packed) {
  OpenGraph open = openGraph(path, format);
  if (!open.graph) return {};
  open.collector->keepNextPicture();
  HostRun run = runLikeHost(*open.graph, *open.collector, 1);
  EXPECT_FALSE(run.frames.empty());
  EXPECT_TRUE(open.collector->pictureKept());
  if (packed != nullptr) *packed = open.collector->keptSample();
  return open.collector->keptPlanarRgb();
}

struct ConversionCase {
  const char* name;
  SampleSpec sampleSpec;
};

ConversionCase conversionCase(const char* name, VideoCodec codec, int width,
                              int height,
                              Container container = Container::Avi) {
  SampleSpec sampleSpec;
  sampleSpec.container = container;
  sampleSpec.codec = codec;
  sampleSpec.width = width;
  sampleSpec.height = height;
  sampleSpec.frames = 3;
  return {name, sampleSpec};
}

const ConversionCase kCases[] = {
    conversionCase("Mpeg4Even", VideoCodec::Mpeg4, 320, 240),
    // 322 * 3 = 966 bytes of pixels, rows 968 bytes apart.
    conversionCase("Mpeg4Wide", VideoCodec::Mpeg4, 322, 242),
    conversionCase("Mpeg4Odd", VideoCodec::Mpeg4, 327, 181),
    // Full range.
    conversionCase("MjpegEven", VideoCodec::Mjpeg, 320, 240),
    conversionCase("MjpegOdd", VideoCodec::Mjpeg, 321, 241),
    conversionCase("Mpeg1", VideoCodec::Mpeg1Video, 352, 288, Container::Mpeg1),
    conversionCase("Wmv2", VideoCodec::Wmv2, 322, 240, Container::Wmv),
};

class ConversionTest : public testing::TestWithParam<ConversionCase> {
 protected:
  void SetUp() override {
    const ConversionCase& c = GetParam();
    path = scratchPath(std::string("conversion-") + c.name +
                       fileExtension(c.sampleSpec.container));
    ASSERT_NO_THROW(writeSample(c.sampleSpec, path));
  }
  std::string path;
};

TEST_P(ConversionTest, Rgb24MatchesTheReferenceRowByRow) {
  const SampleSpec& sampleSpec = GetParam().sampleSpec;
  std::vector<std::uint8_t> packed;
  std::vector<std::uint8_t> delivered =
      firstPicture(path, zedx::FileCaptureGraph::FORMAT_RGB24, &packed);
  const int stride = (sampleSpec.width * 3 + 3) / 4 * 4;
  ASSERT_EQ(packed.size(),
            static_cast<std::size_t>(stride) * sampleSpec.height);
  Picture reference = referencePicture(path);
  ASSERT_EQ(reference.width, sampleSpec.width);
  ASSERT_EQ(reference.height, sampleSpec.height);
  // Rows read at the wrong stride would shear the picture far beyond this.
  // At even widths swscale's unscaled converter takes the nearest chroma
  // sample like the reference, so every pixel compares; at odd widths it
  // interpolates chroma, so only pixels where chroma is flat compare.
  ASSERT_GT(flatShare(reference), 0.5);
  EXPECT_LE(largestDifference(delivered, reference, sampleSpec.width % 2 != 0),
            4);
  EXPECT_EQ(
      readFrameIndex(delivered.data(), sampleSpec.width, sampleSpec.height), 0);
  EXPECT_TRUE(colourAreaMatches(delivered.data(), sampleSpec.width,
                                sampleSpec.height, 12));
}

TEST_P(ConversionTest, YCbCrConvertedAsThePlugInDoesMatchesRgb24) {
  const SampleSpec& sampleSpec = GetParam().sampleSpec;
  std::vector<std::uint8_t> rgb =
      firstPicture(path, zedx::FileCaptureGraph::FORMAT_RGB24, nullptr);
  std::vector<std::uint8_t> yCbCr =
      firstPicture(path, zedx::FileCaptureGraph::FORMAT_YCBCR444, nullptr);
  ASSERT_FALSE(rgb.empty());
  Picture reference = referencePicture(path);
  ASSERT_GT(flatShare(reference), 0.5);
  EXPECT_LE(largestDifference(rgb, yCbCr, reference), 6);
  EXPECT_EQ(readFrameIndex(yCbCr.data(), sampleSpec.width, sampleSpec.height),
            0);
  EXPECT_TRUE(
      colourAreaMatches(yCbCr.data(), sampleSpec.width, sampleSpec.height, 12));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ConversionTest, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<ConversionCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace qf_test::graph
