// quarryflow read: the bytes it writes against a direct read through the
// plug-in, PNG files and the contact sheet decoded back, short reads past the
// end of the file.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "child_process.h"
#include "cli/contact_sheet.h"
#include "cli/image.h"
#include "cli/png_output.h"
#include "cli_fixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace qf_test::cli {
namespace {

// Both ends are inclusive, as on the command line: {0, 9} is ten frames and {7, 7} is one. The
// last frame may lie past the end of the file.
struct Range {
  std::int64_t first;
  std::int64_t last;
};

// Lets a test add options to an argument list inside one expression. The head is taken by value,
// so the caller's own list is left unchanged.
std::vector<std::string> operator+(std::vector<std::string> head,
                                   const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Puts the bounds straight after the path, two arguments a range, in the order given. Callers
// append their options after them.
std::vector<std::string> readArgs(const Sample& sample,
                                  const std::vector<Range>& ranges) {
  std::vector<std::string> args{"read", sample.path};
  for (const Range& range : ranges) {
    args.push_back(std::to_string(range.first));
    args.push_back(std::to_string(range.last));
  }
  return args;
}

// What one reader delivers for the ranges, one call a range.
std::string directBytes(const Sample& sample,
                        const std::vector<Range>& ranges) {
  DirectPlugin plugin;
  std::unique_ptr<lumbrixcore::IFileReader> reader = plugin.open(sample.path);
  std::string bytes;
  // One reader serves the ranges in the order given, so a later range may lie before an earlier
  // one. A range is fetched whole here whatever --chunk the program was given, so equal bytes show
  // that chunking changes nothing.
  for (const Range& range : ranges) {
    std::vector<std::uint8_t> part =
        readDirect(*reader, range.first, range.last);
    bytes.append(part.begin(), part.end());
  }
  return bytes;
}

// Cuts the raw bytes into frames and reads back the number stamped into the picture of each. An
// incomplete frame at the end is skipped without an error, so the tests also compare the bytes
// themselves.
std::vector<std::int64_t> stampedIndices(const std::string& raw, int width,
                                         int height) {
  // Starting from a size_t keeps the whole product in size_t instead of int.
  const std::size_t size = std::size_t{3} * width * height;
  std::vector<std::int64_t> indices;
  for (std::size_t at = 0; at + size <= raw.size(); at += size) {
    indices.push_back(readFrameIndex(
        reinterpret_cast<const std::uint8_t*>(raw.data() + at), width, height));
  }
  return indices;
}

std::vector<std::int64_t> expectedIndices(const Sample& sample,
                                          const std::vector<Range>& ranges) {
  std::vector<std::int64_t> indices;
  for (const Range& range : ranges) {
    // The second condition cuts a range at the end of the file. With the 30 frames of aviSample,
    // {25, 40} gives 25 to 29 and {100, 120} gives nothing.
    for (std::int64_t f = range.first;
         f <= range.last && f < sample.spec.frames; ++f) {
      indices.push_back(expectedIndex(sample.spec, f));
    }
  }
  return indices;
}

struct RawCase {
  const char* name;
  // A function rather than a sample: the table of cases stores its address, and the sample is
  // asked for when the test body runs.
  const Sample& (*sample)();
  std::vector<Range> ranges;
  std::vector<std::string> extra;  // more options
};

class RawOutput : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawOutput, FileHoldsExactlyWhatTheReaderDelivers) {
  const RawCase& c = GetParam();
  const Sample& sample = c.sample();
  ScratchDir scratch;
  std::vector<std::string> args = readArgs(sample, c.ranges);
  args.insert(args.end(), {"--raw", scratch.file("frames.raw")});
  args.insert(args.end(), c.extra.begin(), c.extra.end());

  Outcome outcome = runCli(args);
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  std::string raw = readFile(scratch.file("frames.raw"));
  std::vector<std::int64_t> expected = expectedIndices(sample, c.ranges);
  // With the frames going to a file, standard output is free for the count, which is the number
  // delivered and not the number asked for.
  EXPECT_EQ(outcome.out, std::to_string(expected.size()) + "\n");
  // The stamps are compared before the bytes, so that a failure names the frames that are missing
  // or out of order. The byte comparison below uses EXPECT_TRUE to keep whole frames out of the
  // failure message.
  EXPECT_EQ(stampedIndices(raw, sample.spec.width, sample.spec.height),
            expected);
  EXPECT_TRUE(raw == directBytes(sample, c.ranges)) << "bytes differ";
  // The exact listing also fails if a temporary file stays beside the result.
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"frames.raw"});
}

TEST_P(RawOutput, StandardOutputHoldsTheSameBytesAndTheCountGoesToErr) {
  const RawCase& c = GetParam();
  const Sample& sample = c.sample();
  std::vector<std::string> args = readArgs(sample, c.ranges);
  args.insert(args.end(), {"--raw", "-"});
  args.insert(args.end(), c.extra.begin(), c.extra.end());

  Outcome outcome = runCli(args);
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  std::vector<std::int64_t> expected = expectedIndices(sample, c.ranges);
  // Standard output carries the frames here, and a count mixed into them would corrupt the data.
  // Standard error must hold the count and nothing else.
  EXPECT_EQ(outcome.err, std::to_string(expected.size()) + "\n");
  EXPECT_TRUE(outcome.out == directBytes(sample, c.ranges)) << "bytes differ";
}

// Frames must come out in the order the ranges are written, without sorting or merging.
// ChunkedRanges expects 5 + 10 + 1 = 16 frames, with frame 7 delivered twice because two of its
// ranges contain it.
INSTANTIATE_TEST_SUITE_P(
    Reads, RawOutput,
    ::testing::Values(
        RawCase{"OneRange", &aviSample, {{0, 9}}, {}},
        // Chunks smaller than the ranges, ranges out of order, one frame.
        RawCase{"ChunkedRanges",
                &aviSample,
                {{20, 24}, {3, 12}, {7, 7}},
                {"--chunk", "4"}},
        RawCase{"ChunkOfOne", &mpegSample, {{5, 9}, {0, 2}}, {"--chunk", "1"}},
        // Past the end: fewer frames, not an error; then nothing at all.
        RawCase{
            "PastTheEnd", &aviSample, {{25, 40}, {100, 120}}, {"--chunk", "3"}},
        RawCase{"PastTheEndByTime", &mpegSample, {{26, 1000}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A destination that is not a regular file is written in place: renaming a
// finished temporary over a pipe or a device would replace it with a file.
TEST(RawOutput, PipeStaysAPipeAndGetsTheBytes) {
  const Sample& sample = aviSample();
  ScratchDir scratch;
  const std::string fifo = scratch.file("frames.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO blocks until the other end is opened too, and a full pipe blocks its writer.
  // The reader therefore has to run beside the program; started afterwards, it would leave both
  // waiting.
  std::thread drain([&] { received = readFile(fifo); });

  Outcome outcome = runCli(readArgs(sample, {{0, 4}}) +
                           std::vector<std::string>{"--raw", fifo});
  // Joining comes before the first ASSERT: an early return would destroy a thread that is still
  // joinable, which ends the whole test program. It also makes the received bytes complete and
  // visible to this thread.
  drain.join();
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  struct stat after {};
  ASSERT_EQ(::stat(fifo.c_str(), &after), 0);
  EXPECT_TRUE(S_ISFIFO(after.st_mode));
  EXPECT_TRUE(received == directBytes(sample, {{0, 4}})) << "bytes differ";
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"frames.fifo"});
}

TEST(RawOutput, ThroughALinkTheLinkStaysAndItsFileGetsTheBytes) {
  const Sample& sample = aviSample();
  ScratchDir scratch;
  std::filesystem::create_directory(scratch.path() / "real");
  // A relative target is resolved from the folder that holds the link, so this one points into the
  // scratch folder.
  std::filesystem::create_symlink("real/frames.raw",
                                  scratch.path() / "link.raw");

  Outcome outcome =
      runCli(readArgs(sample, {{2, 3}}) +
             std::vector<std::string>{"--raw", scratch.file("link.raw")});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  // This looks at the link itself, not at its target. Had a finished file been renamed over the
  // link, a regular file would stand here.
  EXPECT_TRUE(std::filesystem::is_symlink(scratch.path() / "link.raw"));
  EXPECT_TRUE(readFile(scratch.file("real/frames.raw")) ==
              directBytes(sample, {{2, 3}}))
      << "bytes differ";
}

// Decodes a PNG file to packed RGB24.
qfcli::RgbImage decodePng(const std::string& bytes) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
  if (codec == nullptr) throw std::runtime_error("no PNG decoder");
  // The FFmpeg free functions take the address of a pointer and set it to null. The lambdas give
  // them their own copy of the pointer to work on.
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(
      avcodec_alloc_context3(codec),
      [](AVCodecContext* p) { avcodec_free_context(&p); });
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(
      av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(
      av_frame_alloc(), [](AVFrame* p) { av_frame_free(&p); });
  if (avcodec_open2(context.get(), codec, nullptr) < 0) {
    throw std::runtime_error("cannot open the PNG decoder");
  }
  // The packet gets a buffer of its own because the decoder may read a little past the data, and
  // av_new_packet allocates the padding that needs.
  if (av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) {
    throw std::runtime_error("av_new_packet");
  }
  std::memcpy(packet->data, bytes.data(), bytes.size());
  if (avcodec_send_packet(context.get(), packet.get()) < 0 ||
      avcodec_receive_frame(context.get(), frame.get()) < 0) {
    throw std::runtime_error("not a decodable PNG");
  }
  // The copy below counts three bytes a pixel, so another pixel format must stop here. The check
  // also holds the program to writing RGB24.
  if (frame->format != AV_PIX_FMT_RGB24) {
    throw std::runtime_error("PNG is not RGB24");
  }
  qfcli::RgbImage image(frame->width, frame->height);
  // Rows are copied one at a time because linesize may be larger than width * 3, while the result
  // has no gaps between rows.
  for (int y = 0; y < frame->height; ++y) {
    std::memcpy(image.at(0, y), frame->data[0] + y * frame->linesize[0],
                static_cast<std::size_t>(frame->width) * 3);
  }
  return image;
}

TEST(PngOutput, EachFrameDecodesToThePixelsOfTheRawRead) {
  const Sample& sample = aviSample();
  const int w = sample.spec.width;
  const int h = sample.spec.height;
  ScratchDir scratch;
  const std::string folder = scratch.file("png/frames");  // created on demand
  // Both outputs come from one run, so the raw file can serve as the reference for the pictures.
  // The ranges give 3 to 5 and, cut at the end of the file, 28 and 29: five frames.
  Outcome outcome = runCli({"read", sample.path, "3", "5", "28", "40", "--png",
                            folder, "--raw", scratch.file("frames.raw")});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "5\n");

  const std::vector<std::int64_t> indices{3, 4, 5, 28, 29};
  std::vector<std::string> names;
  for (std::int64_t index : indices)
    names.push_back(qfcli::pngFrameName(index));
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    listed.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order. The numbers in the names are padded with zeros,
  // so sorting the names puts them in the order of the indices.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, names) << "no other file, no temporary left behind";
  // The expected names come from the program's own function, so one is also spelled out to pin the
  // format.
  EXPECT_EQ(names.front(), "frame-000003.png");

  std::string raw = readFile(scratch.file("frames.raw"));
  const std::size_t size = std::size_t{3} * w * h;
  // This must stop the test on a mismatch, since the loop takes pointers into raw at multiples of
  // size.
  ASSERT_EQ(raw.size(), indices.size() * size);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    qfcli::RgbImage decoded = decodePng(readFile(folder + "/" + names[i]));
    ASSERT_EQ(decoded.width, w);
    ASSERT_EQ(decoded.height, h);
    // The raw file keeps the colour planes apart; they are interleaved here to match the decoded
    // picture.
    qfcli::RgbImage expected = qfcli::packPlanar(
        reinterpret_cast<const std::uint8_t*>(raw.data() + i * size), w, h);
    EXPECT_TRUE(decoded.pixels == expected.pixels) << names[i];
  }
}

TEST(ContactSheet, HoldsEachFramesThumbnailAndIndexInReadingOrder) {
  const Sample& sample = aviSample();
  const int w = sample.spec.width;
  const int h = sample.spec.height;
  ScratchDir scratch;
  // The order follows the ranges below: 12, then 0 to 7, then 29 to 40 cut to 29, then 9. That
  // makes 1 + 8 + 1 + 1 = 11 cells.
  const std::vector<std::int64_t> indices{12, 0, 1, 2, 3, 4, 5, 6, 7, 29, 9};
  Outcome outcome =
      runCli({"read", sample.path, "12", "12", "0", "7", "29", "40", "9", "9",
              "--sheet", scratch.file("sheet.png"), "--raw",
              scratch.file("frames.raw")});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.out, std::to_string(indices.size()) + "\n");

  qfcli::RgbImage sheet = decodePng(readFile(scratch.file("sheet.png")));
  int thumbWidth = 0;
  int thumbHeight = 0;
  qfcli::thumbnailSize(w, h, static_cast<std::int64_t>(indices.size()),
                       thumbWidth, thumbHeight);
  EXPECT_EQ(thumbWidth, w) << "small frames are not scaled";
  qfcli::SheetLayout layout =
      qfcli::sheetLayout(thumbWidth, thumbHeight, indices.size(), 29);
  ASSERT_EQ(sheet.width, layout.width);
  ASSERT_EQ(sheet.height, layout.height);
  // Eleven cells on two rows make the test cover the step from one row to the next.
  EXPECT_EQ(layout.rows, 2);

  std::string raw = readFile(scratch.file("frames.raw"));
  const std::size_t size = std::size_t{3} * w * h;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    SCOPED_TRACE("cell " + std::to_string(i));
    const auto* frame =
        reinterpret_cast<const std::uint8_t*>(raw.data() + i * size);
    // Confirms that the reference frame is the one meant for this cell before the sheet is judged
    // by it.
    ASSERT_EQ(readFrameIndex(frame, w, h), indices[i]);
    qfcli::RgbImage thumb =
        qfcli::makeThumbnail(frame, w, h, thumbWidth, thumbHeight);
    int x = layout.cellX(i);
    int y = layout.cellY(i);
    // A thumbnail is a block inside a wider picture, so its rows do not follow one another in the
    // sheet's memory and are compared singly.
    for (int row = 0; row < thumbHeight; ++row) {
      ASSERT_EQ(std::memcmp(sheet.at(x, y + row), thumb.at(0, row),
                            static_cast<std::size_t>(thumbWidth) * 3),
                0)
          << "row " << row;
    }
    // The label strip: the index drawn on the background, nothing else.
    qfcli::RgbImage label(layout.cellWidth, layout.cellHeight - thumbHeight,
                          qfcli::kSheetBackground);
    // labelY is a row of the sheet, while label starts at the bottom edge of the thumbnail, so
    // that edge is subtracted. With y = 100, a thumbnail 48 high and labelY 152, the number is
    // drawn at row 4.
    qfcli::drawNumber(label, 0, layout.labelY(i) - (y + thumbHeight),
                      indices[i], qfcli::kSheetInk);
    for (int row = 0; row < label.height; ++row) {
      ASSERT_EQ(
          std::memcmp(sheet.at(x, y + thumbHeight + row), label.at(0, row),
                      static_cast<std::size_t>(label.width) * 3),
          0)
          << "label row " << row;
    }
  }
}

TEST(ContactSheet, NoFramesDeliveredWritesNoSheet) {
  ScratchDir scratch;
  // The range lies wholly past the end, which is a success with a count of 0. The empty folder
  // shows that neither a sheet nor a temporary file was made.
  Outcome outcome = runCli({"read", aviSample().path, "500", "510", "--sheet",
                            scratch.file("sheet.png")});
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "0\n");
  EXPECT_TRUE(scratch.entries().empty());
}

// Ranges at the very top of the frame numbers: nothing there to read, and
// no arithmetic on the bounds may overflow (the sanitizer build traps).
TEST(ReadCommand, RangesUpToTheLargestFrameNumber) {
  const Sample& clip = aviSample();
  const std::string largest = "9223372036854775807";
  const std::string frames = std::to_string(clip.spec.frames);
  // The bounds go up to 2^63 - 1. For 0 to that number, last - first + 1 would be 2^63, one more
  // than a signed 64-bit integer holds. The third case shows that a range with nothing in it does
  // not keep the next one from being read.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{largest, largest}, "0\n"},
      {{"9223372036854775806", largest}, "0\n"},
      {{largest, largest, "0", "0"}, "1\n"},
      {{"0", largest}, frames + "\n"},
      {{"0", largest, "--chunk", "7"}, frames + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // No output option is given, so the count is all the program prints.
    Outcome outcome =
        runCli(std::vector<std::string>{"read", clip.path} + c.args);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, c.out);
  }
}

}  // namespace
}  // namespace qf_test::cli
