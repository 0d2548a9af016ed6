// The frame source against FFmpeg's own sequential decode, on files made by
// the ffmpeg program the way users make them: every frame, reached by
// decoding on from the start or by a position alone, is the picture the
// plain decode puts out at that place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ffmpeg_files.h"
#include "samples.h"
#include "source_stack.h"
#include "tests/support/file_bytes.h"
#include "zedx_av/av_ptr.h"

namespace qf_test::graph {
namespace {

// FFmpeg's own demuxing and decoding, from the start, pictures in the
// order the decoder puts them out.
std::vector<std::uint64_t> plainDecode(const std::string& path) {
  std::vector<std::uint64_t> hashes;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    return hashes;
  }
  zedx::av::FormatContextPtr format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return hashes;
  const AVCodec* codec = nullptr;
  const int stream =
      av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0) return hashes;
  zedx::av::CodecContextPtr decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(),
                                format->streams[stream]->codecpar);
  decoder->thread_count = 1;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return hashes;
  zedx::av::PacketPtr packet = zedx::av::makePacket();
  zedx::av::FramePtr frame = zedx::av::makeFrame();
  auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      hashes.push_back(hashPlanes(*frame));
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream) {
      avcodec_send_packet(decoder.get(), packet.get());
      drain();
    }
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  return hashes;
}

struct FileCase {
  const char* name;
  const char* file;
  std::vector<std::string> encode;
  // B pictures no other refers to: a frame alone decodes none before it.
  bool bPicturesLeftOut = false;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class ExactnessTest : public ::testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override {
    const FileCase& c = GetParam();
    std::vector<std::string> arguments{"-f", "lavfi", "-i",
                                       "testsrc2=s=176x144:r=25:d=3"};
    arguments.insert(arguments.end(), c.encode.begin(), c.encode.end());
    path = ffmpegFile(std::string("exact-") + c.file, arguments);
    // FFmpeg's own demux and decode, from the start.
    expected = plainDecode(path);
    ASSERT_FALSE(expected.empty());
  }

  std::uint64_t frameAt(zedx::av::FrameSource& source, std::int64_t n) {
    source.positionAtFrame(n);
    if (source.prepare() != zedx::av::FrameSource::Step::Ready) return 0;
    const zedx::av::FrameEntry& entry = source.current();
    EXPECT_EQ(entry.number, n);
    if (FAILED(entry.status) || entry.picture->buf[0] == nullptr) return 0;
    return hashPlanes(*entry.picture);
  }

  std::string path;
  std::vector<std::uint64_t> expected;
};

// Every frame, decoding on from the start and alone in a shuffled order, is
// the picture FFmpeg's plain decode puts out at its place.
void expectEveryFrameAtItsPlace(const std::string& path,
                                const std::vector<std::uint64_t>& expected) {
  std::unique_ptr<SourceStack> stack = SourceStack::open(path);
  ASSERT_TRUE(stack);
  zedx::av::FrameSource& source = *stack->source;
  ASSERT_TRUE(source.begin());

  std::vector<std::uint64_t> sequential;
  source.positionAtFrame(0);
  while (source.prepare() == zedx::av::FrameSource::Step::Ready) {
    const zedx::av::FrameEntry& entry = source.current();
    sequential.push_back(
        entry.picture->buf[0] != nullptr ? hashPlanes(*entry.picture) : 0);
    source.advance();
  }
  EXPECT_EQ(sequential, expected);
  ASSERT_EQ(stack->index->frameCount(),
            static_cast<std::int64_t>(expected.size()));

  std::vector<std::int64_t> order(expected.size());
  for (std::size_t n = 0; n < order.size(); ++n) {
    order[n] = static_cast<std::int64_t>(n);
  }
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (std::int64_t n : order) {
    source.positionAtFrame(n);
    ASSERT_EQ(source.prepare(), zedx::av::FrameSource::Step::Ready);
    const zedx::av::FrameEntry& entry = source.current();
    EXPECT_EQ(entry.number, n);
    const std::uint64_t hash =
        SUCCEEDED(entry.status) && entry.picture->buf[0] != nullptr
            ? hashPlanes(*entry.picture)
            : 0;
    EXPECT_EQ(hash, expected[static_cast<std::size_t>(n)])
        << "frame " << n << " alone";
  }
}

TEST_P(ExactnessTest, EveryFrameIsThePlainDecodesPictureAtItsPlace) {
  expectEveryFrameAtItsPlace(path, expected);
}

// FFmpeg's JPEG decoder keeps the tables of the pictures before: a picture
// whose quantisation tables are gone (their marker made a comment's) shows
// with the last ones defined, here the tenth picture's own, and is reached
// from that picture, not from whatever the decoder saw last.
TEST(MjpegExactness, APictureWithoutItsTablesIsDecodedFromThePictureBefore) {
  const std::string& made = ffmpegFile(
      "exact-mjpeg-tables.avi",
      {"-f", "lavfi", "-i", "testsrc2=s=176x144:r=25:d=1", "-c:v", "mjpeg"});
  std::string bytes = qf_test::readBytes(made);
  std::vector<std::size_t> tables;
  for (std::size_t at = bytes.find("\xFF\xDB"); at != std::string::npos;
       at = bytes.find("\xFF\xDB", at + 2)) {
    tables.push_back(at);
  }
  ASSERT_GE(tables.size(), 25u);
  // The tenth picture's tables coarser than the others', the eleventh's gone.
  const std::size_t length =
      (static_cast<std::uint8_t>(bytes[tables[9] + 2]) << 8) |
      static_cast<std::uint8_t>(bytes[tables[9] + 3]);
  for (std::size_t table = 4; table + 65 <= length + 2; table += 65) {
    for (std::size_t i = 1; i <= 64; ++i) {
      auto& value =
          reinterpret_cast<std::uint8_t&>(bytes[tables[9] + table + i]);
      value = static_cast<std::uint8_t>(std::min(255, value * 4 + 3));
    }
  }
  bytes[tables[10] + 1] = '\xFE';
  const std::string path = scratchPath("exact-mjpeg-no-tables.avi");
  qf_test::writeBytes(path, bytes);
  const std::vector<std::uint64_t> expected = plainDecode(path);
  ASSERT_EQ(expected.size(), 25u);
  expectEveryFrameAtItsPlace(path, expected);
}

// The decoder's threads start in the middle of a run, as on a reader's
// first read after opening: the threaded decoder learns the headers from
// the stream's first packet and decoding starts afresh from the key
// picture; the frames go on exactly. Codecs without frame threads keep
// their decoder.
TEST_P(ExactnessTest, DecoderThreadsStartingMidwayChangeNoFrame) {
  for (std::int64_t before : {std::int64_t{3}, std::int64_t{70}}) {
    if (before >= static_cast<std::int64_t>(expected.size())) continue;
    SCOPED_TRACE(before);
    std::unique_ptr<SourceStack> stack =
        SourceStack::open(path, SourceStack::Threads::Later);
    ASSERT_TRUE(stack);
    zedx::av::FrameSource& source = *stack->source;
    ASSERT_TRUE(source.begin());
    std::vector<std::uint64_t> frames;
    source.positionAtFrame(0);
    while (source.prepare() == zedx::av::FrameSource::Step::Ready) {
      if (source.cursorFrame() == before && stack->decoder->startThreads()) {
        source.decoderRestarted();
        ASSERT_EQ(source.prepare(), zedx::av::FrameSource::Step::Ready);
      }
      const zedx::av::FrameEntry& entry = source.current();
      frames.push_back(
          entry.picture->buf[0] != nullptr ? hashPlanes(*entry.picture) : 0);
      source.advance();
    }
    const AVCodec* codec = avcodec_find_decoder(stack->decoder->codecId());
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(stack->decoder->threadsStarted(),
              (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0);
    EXPECT_EQ(frames, expected);
  }
}

// The frame furthest from its start after the first group, alone, as a
// random read reaches it. Decoding every picture from the start puts out
// every frame from the start's to it; the pictures before it that nothing
// refers to are not decoded, and the frame is still the plain decode's.
TEST_P(ExactnessTest, AFrameAloneDecodesNoPictureItDoesNotNeed) {
  if (!GetParam().bPicturesLeftOut) GTEST_SKIP() << "every picture is needed";
  std::unique_ptr<SourceStack> stack = SourceStack::open(path);
  ASSERT_TRUE(stack);
  zedx::av::FrameSource& source = *stack->source;
  ASSERT_TRUE(source.begin());
  ASSERT_EQ(stack->index->complete(), zedx::av::PictureIndex::Step::Ready);
  std::int64_t target = 0;
  std::int64_t shownFromStart = 0;
  for (std::int64_t n = 0; n < stack->index->frameCount(); ++n) {
    const std::int64_t from = stack->index->frame(n).decodeFrom;
    const std::optional<std::int64_t> start = stack->index->frameOf(from);
    if (from > 0 && start && n - *start + 1 > shownFromStart) {
      target = n;
      shownFromStart = n - *start + 1;
    }
  }
  ASSERT_GE(shownFromStart, 6);
  const std::int64_t before = stack->counters.framesDecoded.load();
  EXPECT_EQ(frameAt(source, target),
            expected[static_cast<std::size_t>(target)]);
  EXPECT_LT(stack->counters.framesDecoded.load() - before, shownFromStart);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExactnessTest,
    ::testing::Values(
        FileCase{"ProgramStreamMpeg1",
                 "ps.mpg",
                 {"-c:v", "mpeg1video", "-bf", "2", "-g", "15", "-threads",
                  "12", "-f", "mpeg"},
                 true},
        FileCase{
            "ProgramStreamMpeg1LowRate",
            "low.mpg",
            {"-c:v", "mpeg1video", "-b:v", "150k", "-bf", "3", "-f", "mpeg"},
            true},
        FileCase{"ProgramStreamMpeg2",
                 "dvd.vob",
                 {"-c:v", "mpeg2video", "-bf", "2", "-f", "vob"},
                 true},
        FileCase{"ElementaryStreamMpeg1",
                 "es.mpg",
                 {"-c:v", "mpeg1video", "-bf", "2", "-f", "mpeg1video"},
                 true},
        FileCase{"AviMpeg4BPictures",
                 "mpeg4.avi",
                 {"-c:v", "mpeg4", "-bf", "2", "-g", "12"},
                 true},
        FileCase{"AviMpeg1BPictures",
                 "mpeg1.avi",
                 {"-c:v", "mpeg1video", "-bf", "2", "-g", "12"},
                 true},
        FileCase{"AviMpeg4LongGroups",
                 "mpeg4-g250.avi",
                 {"-c:v", "mpeg4", "-bf", "1", "-g", "250"}},
        FileCase{"AviH264BPictures",
                 "h264.avi",
                 {"-c:v", "libx264", "-bf", "3", "-g", "25"}},
        FileCase{"AviMjpeg", "mjpeg.avi", {"-c:v", "mjpeg"}},
        FileCase{"Wmv2", "wmv2.wmv", {"-c:v", "wmv2", "-g", "12"}},
        FileCase{"AsfWmv1", "wmv1.asf", {"-c:v", "wmv1", "-b:v", "100k"}}),
    [](const ::testing::TestParamInfo<FileCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace qf_test::graph
