// The planar RGB conversion bit for bit against a plain reference: the
// whole picture converted to packed RGB24 by swscale set up as the graph
// always set it up (bilinear, the stream's matrix and range, full-range
// output), then split into planes by a plain loop. On files the ffmpeg
// program writes in every pixel format the corpus has (4:2:0 from MPEG-4,
// MPEG-1 and WMV2, full-range 4:2:0 and 4:2:2 from MJPEG, 4:2:2 and 4:4:4
// from H.264, a BT.709 stream), at even and odd sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame_converter.h"
#include "reference_picture.h"
#include "samples.h"
#include "zedx_av/av_ptr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace qf_test::graph {
namespace {

using zedx::av::FrameConverter;
using zedx::av::FramePtr;
using zedx::av::SampleBufferPool;
using zedx::av::SampleLayout;

struct FormatCase {
  const char* name;
  int width;
  int height;
  const char* extension;
  std::vector<std::string> encoder;  // the ffmpeg program's output options
  const char* pixelFormat;           // what the decoder must deliver
};

const FormatCase kCases[] = {
    {"Mpeg4Yuv420p",
     320,
     240,
     ".avi",
     {"-c:v", "mpeg4", "-pix_fmt", "yuv420p"},
     "yuv420p"},
    {"Mpeg4OddSize",
     327,
     181,
     ".avi",
     {"-c:v", "mpeg4", "-pix_fmt", "yuv420p"},
     "yuv420p"},
    {"Mpeg4OddWidth",
     321,
     240,
     ".avi",
     {"-c:v", "mpeg4", "-pix_fmt", "yuv420p"},
     "yuv420p"},
    {"Mpeg1",
     352,
     288,
     ".mpg",
     {"-c:v", "mpeg1video", "-bf", "2", "-pix_fmt", "yuv420p"},
     "yuv420p"},
    {"Wmv2",
     322,
     240,
     ".wmv",
     {"-c:v", "wmv2", "-pix_fmt", "yuv420p"},
     "yuv420p"},
    {"MjpegYuvj420p",
     320,
     240,
     ".avi",
     {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p"},
     "yuvj420p"},
    {"MjpegYuvj422p",
     320,
     240,
     ".avi",
     {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p"},
     "yuvj422p"},
    {"MjpegYuvj422pOdd",
     321,
     241,
     ".avi",
     {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p"},
     "yuvj422p"},
    {"MjpegYuvj444p",
     320,
     240,
     ".avi",
     {"-c:v", "mjpeg", "-pix_fmt", "yuvj444p"},
     "yuvj444p"},
    {"H264Yuv422p",
     320,
     240,
     ".avi",
     {"-c:v", "libx264", "-pix_fmt", "yuv422p"},
     "yuv422p"},
    {"H264Yuv444p",
     322,
     242,
     ".avi",
     {"-c:v", "libx264", "-pix_fmt", "yuv444p"},
     "yuv444p"},
    {"H264Bt709",
     320,
     240,
     ".avi",
     {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-colorspace", "bt709",
      "-color_primaries", "bt709", "-color_trc", "bt709"},
     "yuv420p"},
};

bool haveEncoder(const std::string& name) {
  return avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

// testsrc2: colour bars, a gradient and moving shapes, sharp chroma edges.
// Made in RGB, since its own 4:2:0 output has even sizes only.
bool writeWithFfmpeg(const FormatCase& c, const std::string& path) {
  std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y " +
      std::string("-f lavfi -i testsrc2=size=") + std::to_string(c.width) +
      "x" + std::to_string(c.height) + ":rate=25,format=rgb24 -frames:v 3";
  for (const std::string& option : c.encoder) command += " " + option;
  command += " '" + path + "'";
  return std::system(command.c_str()) == 0;
}

// The reference: one swscale call over the whole picture into RGB24, set
// up as the graph's converter has always set it up, then a plain split.
std::vector<std::uint8_t> referencePlanes(const AVFrame& frame) {
  auto format = static_cast<AVPixelFormat>(frame.format);
  bool full = frame.color_range == AVCOL_RANGE_JPEG;
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      format = AV_PIX_FMT_YUV420P;
      full = true;
      break;
    case AV_PIX_FMT_YUVJ422P:
      format = AV_PIX_FMT_YUV422P;
      full = true;
      break;
    case AV_PIX_FMT_YUVJ444P:
      format = AV_PIX_FMT_YUV444P;
      full = true;
      break;
    default:
      break;
  }
  const int matrix =
      frame.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  zedx::av::SwsContextPtr scaler(sws_alloc_context());
  av_opt_set_int(scaler.get(), "srcw", frame.width, 0);
  av_opt_set_int(scaler.get(), "srch", frame.height, 0);
  av_opt_set_int(scaler.get(), "src_format", format, 0);
  av_opt_set_int(scaler.get(), "src_range", full, 0);
  av_opt_set_int(scaler.get(), "dstw", frame.width, 0);
  av_opt_set_int(scaler.get(), "dsth", frame.height, 0);
  av_opt_set_int(scaler.get(), "dst_format", AV_PIX_FMT_RGB24, 0);
  av_opt_set_int(scaler.get(), "dst_range", 1, 0);
  av_opt_set_int(scaler.get(), "sws_flags", SWS_BILINEAR, 0);
  av_opt_set_int(scaler.get(), "threads", 1, 0);
  EXPECT_GE(sws_init_context(scaler.get(), nullptr, nullptr), 0);
  sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(matrix), full,
                           sws_getCoefficients(SWS_CS_ITU601), 1, 0, 1 << 16,
                           1 << 16);
  // Rows with room: swscale's SIMD writers overrun odd widths.
  const int stride = (frame.width * 3 + 63) / 64 * 64;
  std::vector<std::uint8_t> packed(
      static_cast<std::size_t>(stride) * frame.height + 64, 0);
  std::uint8_t* const targets[4] = {packed.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, targets,
            strides);
  const std::size_t plane =
      static_cast<std::size_t>(frame.width) * frame.height;
  std::vector<std::uint8_t> planes(3 * plane);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * frame.width + x;
      for (int channel = 0; channel < 3; ++channel) {
        planes[channel * plane + at] =
            packed[static_cast<std::size_t>(y) * stride + 3 * x + channel];
      }
    }
  }
  return planes;
}

class PlanarConversionTest : public testing::TestWithParam<FormatCase> {};

// Every plane byte equals the reference's, and GetPointer's packed rows are
// the same pixels, their padding zero.
TEST_P(PlanarConversionTest, PlanesEqualWholePictureRgb24ThenSplit) {
  const FormatCase& c = GetParam();
  if (c.encoder[1] == "libx264" && !haveEncoder("libx264")) {
    GTEST_SKIP() << "this FFmpeg has no libx264";
  }
  const std::string path =
      scratchPath(std::string("planar-") + c.name + c.extension);
  ASSERT_TRUE(writeWithFfmpeg(c, path)) << "the ffmpeg program failed";
  const std::vector<FramePtr> frames = decodeFrames(path, 3);
  ASSERT_EQ(frames.size(), 3u);
  const int width = frames[0]->width;
  const int height = frames[0]->height;
  ASSERT_EQ(width, c.width);
  ASSERT_EQ(height, c.height);
  ASSERT_STREQ(
      av_get_pix_fmt_name(static_cast<AVPixelFormat>(frames[0]->format)),
      c.pixelFormat);
  auto pool = SampleBufferPool::make(
      FrameConverter::pictureBytes(width, height, SampleLayout::Rgb), 2);
  FrameConverter converter(width, height, SampleLayout::Rgb, pool);
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  const int stride = (width * 3 + 3) / 4 * 4;
  for (std::size_t n = 0; n < frames.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    const std::vector<std::uint8_t> want = referencePlanes(*frames[n]);
    converter.convert(*frames[n]);
    // Shared before GetPointer, as the plug-in does; the next convert goes
    // into another buffer.
    const std::shared_ptr<const qf_ext::PlanarPicture> shared =
        converter.sharePlanarRgb();
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->planeBytes(), plane);
    std::size_t differing = 0;
    for (int channel = 0; channel < 3; ++channel) {
      for (std::size_t i = 0; i < plane; ++i) {
        differing +=
            shared->planes[channel][i] != want[channel * plane + i] ? 1 : 0;
      }
    }
    EXPECT_EQ(differing, 0u) << "of " << 3 * plane << " bytes";
    const std::uint8_t* packed = converter.packedPicture();
    ASSERT_NE(packed, nullptr);
    std::size_t packedDiffering = 0;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = packed + static_cast<std::size_t>(y) * stride;
      for (int x = 0; x < width; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * width + x;
        for (int channel = 0; channel < 3; ++channel) {
          packedDiffering +=
              row[3 * x + channel] != want[channel * plane + at] ? 1 : 0;
        }
      }
      for (int pad = width * 3; pad < stride; ++pad) {
        packedDiffering += row[pad] != 0 ? 1 : 0;
      }
    }
    EXPECT_EQ(packedDiffering, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PlanarConversionTest,
                         testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qf_test::graph
