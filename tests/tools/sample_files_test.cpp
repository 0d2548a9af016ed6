// Sample files written by writeSample, read back with plain FFmpeg.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tools/media_probe.h"
#include "tests/tools/temp_dir.h"
#include "tools/samples/sample_maker.h"
#include "zedx_av/av_ptr.h"

namespace qf_tools_test {
namespace {

constexpr int kTight = 4;
constexpr int kSmallPicture = 10;

struct FileCase {
  const char* name;
  SampleSpec spec;
  // Largest difference from the known colour that lossy coding may leave in
  // the inner part of the colour area: about 1 from 160x120 up, up to 8 at
  // 64x48. A full/limited range mix-up costs about 10 on red, a BT.709/601
  // mix-up about 12, so 4 catches both on the larger pictures.
  int colourTolerance = kTight;
};

SampleSpec make(Container container, VideoCodec codec, int width, int height,
                int frames) {
  SampleSpec spec;
  spec.container = container;
  spec.codec = codec;
  spec.width = width;
  spec.height = height;
  spec.frames = frames;
  return spec;
}

template <typename Change>
SampleSpec with(SampleSpec spec, Change change) {
  change(spec);
  return spec;
}

const auto kAvi = Container::Avi;
const auto kMpg = Container::Mpeg1;

const FileCase kFiles[] = {
    {"avi_mpeg4", make(kAvi, VideoCodec::Mpeg4, 320, 240, 30)},
    {"avi_mpeg4_bframes_audio",
     with(make(kAvi, VideoCodec::Mpeg4, 160, 120, 30),
          [](SampleSpec& s) {
            s.bframes = 2;
            s.audio = true;
          })},
    {"avi_mpeg4_odd_size", make(kAvi, VideoCodec::Mpeg4, 321, 241, 20)},
    {"avi_mpeg4_smallest_worst_quality",
     with(make(kAvi, VideoCodec::Mpeg4, 64, 48, 30),
          [](SampleSpec& s) {
            s.quality = 31;
            s.gop = 30;
            s.bframes = 3;
          }),
     kSmallPicture},
    {"avi_mpeg4_ntsc_rate", with(make(kAvi, VideoCodec::Mpeg4, 160, 120, 20),
                                 [](SampleSpec& s) {
                                   s.rateNum = 30000;
                                   s.rateDen = 1001;
                                   s.audio = true;
                                 })},
    {"avi_mjpeg_odd_size_audio",
     with(make(kAvi, VideoCodec::Mjpeg, 321, 241, 20),
          [](SampleSpec& s) { s.audio = true; })},
    {"avi_mjpeg_smallest", make(kAvi, VideoCodec::Mjpeg, 64, 48, 10),
     kSmallPicture},
    {"avi_wmv2", make(kAvi, VideoCodec::Wmv2, 160, 120, 20)},
    {"avi_mpeg1video_bframes",
     with(make(kAvi, VideoCodec::Mpeg1Video, 160, 120, 20),
          [](SampleSpec& s) { s.bframes = 1; })},
    {"avi_mpeg2video_bframes",
     with(make(kAvi, VideoCodec::Mpeg2Video, 160, 120, 20),
          [](SampleSpec& s) { s.bframes = 2; })},
    {"avi_h264", make(kAvi, VideoCodec::H264, 160, 120, 20)},
    {"avi_h264_bframes_audio", with(make(kAvi, VideoCodec::H264, 320, 240, 30),
                                    [](SampleSpec& s) {
                                      s.bframes = 3;
                                      s.audio = true;
                                    })},
    {"avi_mjpeg_stamps_from_100",
     with(make(kAvi, VideoCodec::Mjpeg, 160, 120, 10),
          [](SampleSpec& s) { s.firstIndex = 100; })},
    {"avi_mpeg4_repeat_every_4_trailing",
     with(make(kAvi, VideoCodec::Mpeg4, 160, 120, 12),
          [](SampleSpec& s) {
            s.repeatEvery = 4;
            s.audio = true;
          })},
    {"avi_mjpeg_repeat_every_3",
     with(make(kAvi, VideoCodec::Mjpeg, 160, 120, 20),
          [](SampleSpec& s) { s.repeatEvery = 3; })},
    {"avi_mpeg4_repeat_every_2_gop_5",
     with(make(kAvi, VideoCodec::Mpeg4, 64, 48, 21),
          [](SampleSpec& s) {
            s.repeatEvery = 2;
            s.gop = 5;
          }),
     kSmallPicture},
    {"mpg_bframes_audio", with(make(kMpg, VideoCodec::Mpeg1Video, 320, 240, 30),
                               [](SampleSpec& s) {
                                 s.bframes = 2;
                                 s.audio = true;
                               })},
    {"mpg_smallest", make(kMpg, VideoCodec::Mpeg1Video, 64, 48, 20),
     kSmallPicture},
    {"mpg_odd_size", make(kMpg, VideoCodec::Mpeg1Video, 321, 241, 15)},
    {"mpg_ntsc_rate", with(make(kMpg, VideoCodec::Mpeg1Video, 160, 120, 20),
                           [](SampleSpec& s) {
                             s.rateNum = 30000;
                             s.rateDen = 1001;
                             s.bframes = 2;
                           })},
    {"wmv_audio", with(make(Container::Wmv, VideoCodec::Wmv2, 320, 240, 30),
                       [](SampleSpec& s) { s.audio = true; })},
    {"wmv_odd_height", make(Container::Wmv, VideoCodec::Wmv2, 322, 241, 15)},
    {"asf_audio_15fps",
     with(make(Container::Asf, VideoCodec::Wmv2, 160, 120, 20),
          [](SampleSpec& s) {
            s.audio = true;
            s.rateNum = 15;
          })},
    {"asx", make(Container::Asx, VideoCodec::Wmv2, 160, 120, 10)},
};

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::int64_t> repeatFrames(const SampleSpec& spec) {
  std::vector<std::int64_t> frames;
  for (std::int64_t n = 0; n < spec.frames; ++n) {
    if (expectedIndex(spec, n) != spec.firstIndex + n) frames.push_back(n);
  }
  return frames;
}

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class SampleFileTest : public testing::TestWithParam<FileCase> {
 protected:
  TempDir dir;
};

TEST_P(SampleFileTest, EveryFrameShowsItsExpectedIndex) {
  const SampleSpec& spec = GetParam().spec;
  const std::string path =
      dir.file(std::string("sample") + fileExtension(spec.container));
  ASSERT_NO_THROW(writeSample(spec, path));

  std::string media = path;
  if (spec.container == Container::Asx) {
    media = path + ".wmv";
    const std::string playlist = readText(path);
    EXPECT_NE(playlist.find("<asx version=\"3.0\">"), std::string::npos);
    EXPECT_NE(playlist.find("<ref href=\"sample.asx.wmv\"/>"),
              std::string::npos)
        << playlist;
  }

  const DecodedVideo video = decodeVideo(media, spec.rateNum, spec.rateDen);
  EXPECT_TRUE(video.problems.empty()) << video.problems.front();
  EXPECT_EQ(video.width, spec.width);
  EXPECT_EQ(video.height, spec.height);
  ASSERT_EQ(static_cast<std::int64_t>(video.frames.size()), spec.frames);
  EXPECT_EQ(video.repeatedSlots, repeatFrames(spec));
  for (std::size_t n = 0; n < video.frames.size(); ++n) {
    const std::uint8_t* rgb = video.frames[n].data();
    EXPECT_EQ(readFrameIndex(rgb, video.width, video.height),
              expectedIndex(spec, static_cast<std::int64_t>(n)))
        << "frame " << n;
    EXPECT_TRUE(colourAreaMatches(rgb, video.width, video.height,
                                  GetParam().colourTolerance))
        << "frame " << n;
  }

  const std::vector<StreamFacts> streams = probeStreams(media);
  ASSERT_EQ(streams.size(), spec.audio ? 2u : 1u);
  const double seconds =
      static_cast<double>(spec.frames) * spec.rateDen / spec.rateNum;
  for (const StreamFacts& s : streams) {
    if (!s.audio) continue;
    AVCodecID wanted = AV_CODEC_ID_WMAV2;
    if (spec.container == Container::Avi) wanted = AV_CODEC_ID_PCM_S16LE;
    if (spec.container == Container::Mpeg1) wanted = AV_CODEC_ID_MP2;
    EXPECT_EQ(s.codecId, wanted);
    EXPECT_EQ(s.sampleRate, 44100);
    EXPECT_EQ(s.channels, 2);
    // Coded audio ends on a whole frame (at most 2048 samples of padding).
    EXPECT_GE(s.seconds, seconds - 0.001);
    EXPECT_LE(s.seconds, seconds + 0.05);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleFileTest, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<FileCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SampleFileTest, AviIndexHoldsOneEmptyEntryPerRepeatFrame) {
  struct Case {
    VideoCodec codec;
    int frames;
    int repeatEvery;
    bool audio;
  };
  const Case cases[] = {
      {VideoCodec::Mpeg4, 12, 0, false},
      {VideoCodec::Mpeg4, 12, 4, true},
      {VideoCodec::Mpeg4, 13, 4, false},
      {VideoCodec::Mjpeg, 9, 2, false},
      {VideoCodec::UnknownTag, 10, 5, true},
      // Encoders that state a delay although they write no B-frames.
      {VideoCodec::Mpeg1Video, 13, 4, false},
      {VideoCodec::Mpeg2Video, 12, 3, true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SampleSpec spec = make(Container::Avi, c.codec, 64, 48, c.frames);
    spec.repeatEvery = c.repeatEvery;
    spec.audio = c.audio;
    SCOPED_TRACE(testing::Message()
                 << c.frames << " frames, repeat every " << c.repeatEvery);
    const std::string path = dir.file("index.avi");
    ASSERT_NO_THROW(writeSample(spec, path));

    std::vector<std::int64_t> empty;
    std::int64_t video = 0;
    for (const AviIndexEntry& e : readAviIndex(path)) {
      if (e.id.compare(0, 2, "00") != 0) continue;
      if (e.size == 0) empty.push_back(video);
      ++video;
    }
    EXPECT_EQ(video, c.frames);
    EXPECT_EQ(empty, repeatFrames(spec));
    EXPECT_EQ(aviHeaderFrameCount(path), static_cast<std::uint32_t>(c.frames));
    const std::vector<StreamFacts> streams = probeStreams(path);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].frameCount, c.frames);
  }
}

TEST(SampleFileTest, UnknownTagAviHasNoDecoderButRealPackets) {
  TempDir dir;
  const std::string path = dir.file("unknown.avi");
  SampleSpec spec = make(Container::Avi, VideoCodec::UnknownTag, 160, 120, 8);
  ASSERT_NO_THROW(writeSample(spec, path));

  const std::vector<StreamFacts> streams = probeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  const StreamFacts& video = streams[0];
  EXPECT_TRUE(video.video);
  EXPECT_EQ(video.codecId, AV_CODEC_ID_NONE);
  EXPECT_EQ(video.codecTag, MKTAG('Q', 'F', 'X', '9'));
  EXPECT_FALSE(video.decoderExists);
  EXPECT_EQ(avcodec_find_decoder(static_cast<AVCodecID>(video.codecId)),
            nullptr);
  EXPECT_EQ(video.width, 160);
  EXPECT_EQ(video.height, 120);
  EXPECT_EQ(video.frameCount, 8);
  EXPECT_EQ(video.packets, 8);
  for (const AviIndexEntry& e : readAviIndex(path)) {
    EXPECT_GT(e.size, 100u) << e.id;
  }
}

TEST(SampleFileTest, UnworkableSpecsAreRefusedBeforeAnyFileIsMade) {
  struct Case {
    const char* what;
    SampleSpec spec;
    const char* mentions;
  };
  const SampleSpec avi = make(kAvi, VideoCodec::Mpeg4, 160, 120, 10);
  const Case cases[] = {
      {"mjpeg in MPEG-1", make(kMpg, VideoCodec::Mjpeg, 160, 120, 10),
       "mpeg1video"},
      {"mpeg4 in WMV", make(Container::Wmv, VideoCodec::Mpeg4, 160, 120, 10),
       "wmv2"},
      {"unknown tag in ASF",
       make(Container::Asf, VideoCodec::UnknownTag, 160, 120, 10), "ASF"},
      {"odd width for wmv2",
       make(Container::Wmv, VideoCodec::Wmv2, 321, 240, 5), "even width"},
      {"odd height for h264", make(kAvi, VideoCodec::H264, 160, 121, 5),
       "even width and height"},
      {"h264 in MPEG-1", make(kMpg, VideoCodec::H264, 160, 120, 5),
       "mpeg1video"},
      {"B-frames for mjpeg",
       with(make(kAvi, VideoCodec::Mjpeg, 160, 120, 10),
            [](SampleSpec& s) { s.bframes = 1; }),
       "B-frames"},
      {"repeats outside AVI",
       with(make(kMpg, VideoCodec::Mpeg1Video, 160, 120, 10),
            [](SampleSpec& s) { s.repeatEvery = 3; }),
       "AVI"},
      {"repeat every frame",
       with(avi, [](SampleSpec& s) { s.repeatEvery = 1; }), "repeat"},
      {"repeats with B-frames",
       with(avi,
            [](SampleSpec& s) {
              s.repeatEvery = 3;
              s.bframes = 2;
            }),
       "B-frames"},
      {"too small", with(avi, [](SampleSpec& s) { s.height = 47; }), "64x48"},
      {"no frames", with(avi, [](SampleSpec& s) { s.frames = 0; }), "frame"},
      {"zero rate", with(avi, [](SampleSpec& s) { s.rateDen = 0; }), "rate"},
      {"15 fps for mpeg1video",
       with(make(kMpg, VideoCodec::Mpeg1Video, 160, 120, 10),
            [](SampleSpec& s) { s.rateNum = 15; }),
       "60000/1001 or 60 fps, not 15/1"},
      {"zero GOP", with(avi, [](SampleSpec& s) { s.gop = 0; }), "GOP"},
      {"quality 0", with(avi, [](SampleSpec& s) { s.quality = 0; }), "quality"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file("refused");
    try {
      writeSample(c.spec, path);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const InvalidSampleSpec& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
          << c.what << ": " << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
  }
}

TEST(SampleFileTest, FailureToWriteNamesThePathAndLeavesNothing) {
  TempDir dir;
  for (Container container : {Container::Avi, Container::Asx}) {
    const std::string path =
        dir.file("missing/dir/out") + fileExtension(container);
    SampleSpec spec = make(container, defaultCodec(container), 64, 48, 3);
    try {
      writeSample(spec, path);
      ADD_FAILURE() << "no exception";
    } catch (const InvalidSampleSpec& e) {
      ADD_FAILURE() << "a valid spec was refused: " << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("missing/dir/out"),
                std::string::npos)
          << e.what();
    }
  }

  // A directory where the playlist should go: the video already written
  // beside it is removed again.
  const std::string playlist = dir.file("blocked.asx");
  std::filesystem::create_directory(playlist);
  EXPECT_THROW(
      writeSample(make(Container::Asx, VideoCodec::Wmv2, 64, 48, 3), playlist),
      std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(playlist + ".wmv"));
}

TEST(SampleFileTest, RewritingAPathReplacesTheFile) {
  TempDir dir;
  const std::string path = dir.file("again.avi");
  SampleSpec spec = make(kAvi, VideoCodec::Mjpeg, 64, 48, 10);
  ASSERT_NO_THROW(writeSample(spec, path));
  spec.frames = 4;
  ASSERT_NO_THROW(writeSample(spec, path));
  EXPECT_EQ(decodeVideo(path, 25, 1).frames.size(), 4u);
}

}  // namespace
}  // namespace qf_tools_test
