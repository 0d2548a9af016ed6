// Sample files written by writeSample, read back with plain FFmpeg.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/sample_catalogue.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/media_probe.h"
#include "tools/samples/sample_maker.h"
#include "zedx_av/av_ptr.h"

namespace qf_test::tools {
namespace {

using qf_test::catalogueSample;
using qf_test::like;
using qf_test::SampleBuilder;
using qf_test::TempDir;

// Holds for every case that names no tolerance of its own, through the default in FileCase.
constexpr int kTight = 4;
// For the 64x48 cases, where lossy coding alone can cost up to 8, which is already beyond kTight.
constexpr int kSmallPicture = 10;

struct FileCase {
  const char* name;  // in the sample catalogue
  // Largest difference from the known colour that lossy coding may leave in
  // the inner part of the colour area: about 1 from 160x120 up, up to 8 at
  // 64x48. A full/limited range mix-up costs about 10 on red, a BT.709/601
  // mix-up about 12, so 4 catches both on the larger pictures.
  int colourTolerance = kTight;
};

// Every container and codec the sample maker writes, at the smallest and odd
// sizes, with B-frames, audio, other rates and repeat entries.
const FileCase kFiles[] = {
    {"avi_mpeg4_30f"},
    {"avi_mpeg4_160x120_30f_b2_audio"},
    {"avi_mpeg4_321x241_20f"},
    {"avi_mpeg4_64x48_30f_g30_b3_q31", kSmallPicture},
    {"avi_mpeg4_160x120_ntsc_20f_audio"},
    {"avi_mjpeg_321x241_20f_audio"},
    {"avi_mjpeg_64x48_10f", kSmallPicture},
    {"avi_wmv2_160x120_20f"},
    {"avi_mpeg1video_160x120_20f_b1"},
    {"avi_mpeg2video_160x120_20f_b2"},
    {"avi_h264_160x120_20f"},
    {"avi_h264_30f_b3_audio"},
    {"avi_mjpeg_160x120_10f_from100"},
    {"avi_mpeg4_160x120_12f_audio_repeat4"},
    {"avi_mjpeg_160x120_20f_repeat3"},
    {"avi_mpeg4_64x48_21f_g5_repeat2", kSmallPicture},
    {"mpg_mpeg1video_30f_b2_audio"},
    {"mpg_mpeg1video_64x48_20f", kSmallPicture},
    {"mpg_mpeg1video_321x241_15f"},
    {"mpg_mpeg1video_160x120_ntsc_20f_b2"},
    {"wmv_wmv2_30f_audio"},
    {"wmv_wmv2_322x241_15f"},
    {"asf_wmv2_160x120_15fps_20f_audio"},
    {"asx_wmv2_160x120_10f"},
};

// Reads bytes as they are, without newline translation. A file that cannot be opened gives an
// empty string, so a missing playlist shows up as a failed search in the test rather than as an
// exception.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists the output positions that show some other index than plain counting would give. With
// firstIndex 100, slot 5 is listed when expectedIndex gives anything but 105. The positions count
// from 0 whatever firstIndex is, so they compare directly with decoded slots and with positions in
// the AVI index.
std::vector<std::int64_t> repeatFrames(const SampleSpec& spec) {
  std::vector<std::int64_t> frames;
  for (std::int64_t n = 0; n < spec.frames; ++n) {
    if (expectedIndex(spec, n) != spec.firstIndex + n) frames.push_back(n);
  }
  return frames;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FileCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class SampleFileTest : public testing::TestWithParam<FileCase> {
 protected:
  // GoogleTest builds a new fixture object for each parameter, so each case gets its own directory
  // and the fixed name "sample" cannot clash.
  TempDir dir;
};

// Writes one catalogue entry, then checks it from three sides: the playlist text if there is one,
// the decoded pictures, and the stream facts from probing.
TEST_P(SampleFileTest, EveryFrameShowsItsExpectedIndex) {
  const SampleSpec& spec = catalogueSample(GetParam().name);
  const std::string path =
      dir.file(std::string("sample") + fileExtension(spec.container));
  // Fatal on purpose, since everything below reads the file that this call makes.
  ASSERT_NO_THROW(writeSample(spec, path));

  std::string media = path;
  // For Asx the path itself holds only playlist text. The video lies beside it under the full name
  // plus ".wmv", so sample.asx goes with sample.asx.wmv, and the playlist refers to it by that
  // bare name without a directory.
  if (spec.container == Container::Asx) {
    media = path + ".wmv";
    const std::string playlist = readText(path);
    EXPECT_NE(playlist.find("<asx version=\"3.0\">"), std::string::npos);
    EXPECT_NE(playlist.find("<ref href=\"sample.asx.wmv\"/>"),
              std::string::npos)
        << playlist;
  }

  const DecodedVideo video = decodeVideo(media, spec.rateNum, spec.rateDen);
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(video.problems.empty()) << video.problems.front();
  EXPECT_EQ(video.width, spec.width);
  EXPECT_EQ(video.height, spec.height);
  // Repeat entries count as frames here, so the total is spec.frames with or without them. It has
  // to be fatal because the loop below takes n as the slot number for expectedIndex.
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
  // The cast comes first so that the division is not done in integers. 20 frames at 30000/1001
  // give 20 * 1001 / 30000, about 0.667 seconds.
  const double seconds =
      static_cast<double>(spec.frames) * spec.rateDen / spec.rateNum;
  for (const StreamFacts& s : streams) {
    if (!s.audio) continue;
    // WMA 2 is the starting value for the ASF family; the two lines below replace it for AVI and
    // MPEG-1.
    AVCodecID wanted = AV_CODEC_ID_WMAV2;
    if (spec.container == Container::Avi) wanted = AV_CODEC_ID_PCM_S16LE;
    if (spec.container == Container::Mpeg1) wanted = AV_CODEC_ID_MP2;
    EXPECT_EQ(s.codecId, wanted);
    EXPECT_EQ(s.sampleRate, 44100);
    EXPECT_EQ(s.channels, 2);
    // Coded audio ends on a whole frame (at most 2048 samples of padding).
    EXPECT_GE(s.seconds, seconds - 0.001);
    // 2048 samples at 44100 Hz last about 0.046 seconds, so 0.05 admits the padding of one coded
    // frame and little more.
    EXPECT_LE(s.seconds, seconds + 0.05);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleFileTest, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<FileCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and wants each to be unique. A catalogue name used in kFiles
                           // must keep to that and may appear there only once.
                           return std::string(info.param.name);
                         });

// TEST uses SampleFileTest just as a suite name and not as a fixture, so the tests from here on
// declare their own TempDir. This one compares the index entries, the header count and the probed
// count with the same spec.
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
    // The catalogue entry supplies the small size and the other settings, so a case states only
    // what matters to the index.
    const SampleSpec spec = like("avi_mjpeg_64x48_10f")
                                .codec(c.codec)
                                .frames(c.frames)
                                .repeatEvery(c.repeatEvery)
                                .audio(c.audio);
    // All cases run in one test, so a failure needs this trace to tell which one it belongs to.
    SCOPED_TRACE(testing::Message()
                 << c.frames << " frames, repeat every " << c.repeatEvery);
    const std::string path = dir.file("index.avi");
    ASSERT_NO_THROW(writeSample(spec, path));

    std::vector<std::int64_t> empty;
    std::int64_t video = 0;
    // Walks the index in file order with video as the running slot number. Stored sizes of 900, 0
    // and 870 leave empty as {1} and video as 3.
    for (const AviIndexEntry& e : readAviIndex(path)) {
      // An AVI chunk id starts with the two-digit stream number. Stream 00 is the video, so audio
      // entries are passed over and do not shift the slot numbers.
      if (e.id.compare(0, 2, "00") != 0) continue;
      if (e.size == 0) empty.push_back(video);
      // Counted after the size check, so that the number pushed above is the zero-based slot of
      // the current entry.
      ++video;
    }
    EXPECT_EQ(video, c.frames);
    EXPECT_EQ(empty, repeatFrames(spec));
    EXPECT_EQ(aviHeaderFrameCount(path), static_cast<std::uint32_t>(c.frames));
    const std::vector<StreamFacts> streams = probeStreams(path);
    // Guards the streams[0] access below.
    ASSERT_FALSE(streams.empty());
    // The probed count has to include the empty entries, just like the header count above.
    EXPECT_EQ(streams[0].frameCount, c.frames);
  }
}

// The file must be sound as a container even though its tag maps to no codec: the size, frame
// count and packets can all be read while no decoder is found.
TEST(SampleFileTest, UnknownTagAviHasNoDecoderButRealPackets) {
  TempDir dir;
  const std::string path = dir.file("unknown.avi");
  const SampleSpec spec = like("avi_unknown_160x120_10f").frames(8);
  ASSERT_NO_THROW(writeSample(spec, path));

  const std::vector<StreamFacts> streams = probeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  const StreamFacts& video = streams[0];
  EXPECT_TRUE(video.video);
  EXPECT_EQ(video.codecId, AV_CODEC_ID_NONE);
  // MKTAG puts its first letter in the lowest byte, which is the order the tag has in the file.
  EXPECT_EQ(video.codecTag, MKTAG('Q', 'F', 'X', '9'));
  EXPECT_FALSE(video.decoderExists);
  EXPECT_EQ(avcodec_find_decoder(static_cast<AVCodecID>(video.codecId)),
            nullptr);
  EXPECT_EQ(video.width, 160);
  EXPECT_EQ(video.height, 120);
  EXPECT_EQ(video.frameCount, 8);
  EXPECT_EQ(video.packets, 8);
  for (const AviIndexEntry& e : readAviIndex(path)) {
    // The sample has no repeat entries, so each entry should stand for a chunk with real content.
    EXPECT_GT(e.size, 100u) << e.id;
  }
}

TEST(SampleFileTest, UnworkableSpecsAreRefusedBeforeAnyFileIsMade) {
  struct Case {
    const char* what;
    SampleSpec spec;
    // Text that the exception message has to contain, so that a spec refused for some other reason
    // does not pass.
    const char* mentions;
  };
  // Each case is this workable sample with what makes it unworkable.
  const SampleBuilder avi = SampleBuilder(Container::Avi, VideoCodec::Mpeg4)
                                .size(160, 120)
                                .frames(10);
  // Both bases are const, so a setter chain in one case cannot change what the next case starts
  // from.
  const SampleBuilder mpg =
      avi.container(Container::Mpeg1).codec(VideoCodec::Mpeg1Video);
  const Case cases[] = {
      {"mjpeg in MPEG-1", mpg.codec(VideoCodec::Mjpeg), "mpeg1video"},
      {"mpeg4 in WMV", avi.container(Container::Wmv), "wmv2"},
      {"unknown tag in ASF",
       avi.container(Container::Asf).codec(VideoCodec::UnknownTag), "ASF"},
      {"odd width for wmv2",
       avi.container(Container::Wmv)
           .codec(VideoCodec::Wmv2)
           .size(321, 240)
           .frames(5),
       "even width"},
      {"odd height for h264", avi.codec(VideoCodec::H264).size(160, 121),
       "even height"},
      {"h264 in MPEG-1", mpg.codec(VideoCodec::H264), "mpeg1video"},
      {"B-frames for mjpeg", avi.codec(VideoCodec::Mjpeg).bframes(1),
       "B-frames"},
      {"repeats outside AVI", mpg.repeatEvery(3), "AVI"},
      {"repeat every frame", avi.repeatEvery(1), "repeat"},
      {"repeats with B-frames", avi.repeatEvery(3).bframes(2), "B-frames"},
      {"too small", avi.size(160, 47), "64x48"},
      {"no frames", avi.frames(0), "frame"},
      {"zero rate", avi.rate(25, 0), "rate"},
      {"15 fps for mpeg1video", mpg.rate(15), "60000/1001 or 60 fps, not 15/1"},
      {"zero GOP", avi.gop(0), "GOP"},
      {"quality 0", avi.quality(0), "quality"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // The name has no extension because the container comes from the spec and not from the path.
    const std::string path = dir.file("refused");
    try {
      writeSample(c.spec, path);
      // Not fatal, so the remaining cases still run. An exception of another type is not caught
      // here and fails the test as a whole.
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
    // The parent directories do not exist, so the spec is fine and opening the output is what
    // fails.
    const std::string path =
        dir.file("missing/dir/out") + fileExtension(container);
    const SampleSpec spec = SampleBuilder(container, defaultCodec(container))
                                .size(64, 48)
                                .frames(3);
    try {
      writeSample(spec, path);
      ADD_FAILURE() << "no exception";
    } catch (const InvalidSampleSpec& e) {
      // Kept apart from the handler below because this spec is workable: being refused would be a
      // different error from failing to write.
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
  // A directory of that name cannot be opened as a file, while a new file beside it still can.
  std::filesystem::create_directory(playlist);
  EXPECT_THROW(writeSample(SampleBuilder(Container::Asx, VideoCodec::Wmv2)
                               .size(64, 48)
                               .frames(3),
                           playlist),
               std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(playlist + ".wmv"));
}

TEST(SampleFileTest, RewritingAPathReplacesTheFile) {
  TempDir dir;
  const std::string path = dir.file("again.avi");
  ASSERT_NO_THROW(writeSample(catalogueSample("avi_mjpeg_64x48_10f"), path));
  ASSERT_NO_THROW(writeSample(like("avi_mjpeg_64x48_10f").frames(4), path));
  // Exactly 4 frames shows that nothing of the longer first file is left behind the second one.
  EXPECT_EQ(decodeVideo(path, 25, 1).frames.size(), 4u);
}

}  // namespace
}  // namespace qf_test::tools
