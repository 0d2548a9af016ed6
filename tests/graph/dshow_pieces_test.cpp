// The DirectShow graph's own pieces that need no graph: the conversion into
// the samples' layout, the frame queue between the two threads, the
// numbering of frames and the AVI header reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "avi_header.h"
#include "frame_layout.h"
#include "frame_numbering.h"
#include "frame_queue.h"

namespace zedx::dshow {
namespace {

using std::chrono::milliseconds;

// ---------------------------------------------------------------------------
// Layout

struct LayoutCase {
  int width;
  int height;
};

class BgrLayoutTest : public testing::TestWithParam<LayoutCase> {};

// Bottom-up B G R rows padded to 4 become top-down R G B rows padded to 4,
// with zero padding; odd widths are where a stride mistake shows.
TEST_P(BgrLayoutTest, FlipsRowsAndSwapsBlueAndRed) {
  // Only the two sizes vary by case. The final true marks the grabbed rows as bottom-up, so
  // convert() has to flip them.
  const auto [width, height] = GetParam();
  const FrameLayout layout(GrabbedFormat::Bgr24, width, height, true);
  // Rounds the row's 3 * width bytes up to a multiple of 4. Width 5 gives 15 + 3 = 18, masked to
  // 16, so one padding byte; width 4 gives 12 and no padding.
  const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) & ~3u;
  // Has to hold before going on: the loops below index both buffers with this stride, and a
  // smaller layout would send them past the end.
  ASSERT_EQ(layout.grabbedBytes(), stride * height);
  ASSERT_EQ(layout.outputStride(), stride);
  // Nonzero filler also lands in the source padding, so a converter that copies whole rows carries
  // 0xEE into the output and fails the padding check.
  std::vector<std::uint8_t> grabbed(layout.grabbedBytes(), 0xEE);
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      // Memory row `row` holds picture row height-1-row.
      std::uint8_t* pixel = &grabbed[row * stride + 3 * x];
      const int pictureRow = height - 1 - row;
      // Each channel encodes position differently. Red exceeds blue by pictureRow + 1, at most 240
      // here, so the two differ even after the cast wraps at 256 and a missing swap fails on each
      // pixel. Green holds the picture row, so a missing flip shows too.
      pixel[0] = static_cast<std::uint8_t>(x);                   // blue
      pixel[1] = static_cast<std::uint8_t>(pictureRow);          // green
      pixel[2] = static_cast<std::uint8_t>(x + pictureRow + 1);  // red
    }
  }
  // Starts from 0x55 rather than zero, so padding bytes that convert() leaves unwritten are caught
  // instead of passing as zeros.
  std::vector<std::uint8_t> out(layout.outputBytes(), 0x55);
  ASSERT_TRUE(layout.convert(grabbed.data(), grabbed.size(), out.data()));
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* pixel = &out[row * stride + 3 * x];
      // Output row `row` is picture row `row`, so the fill formulas apply with pictureRow replaced
      // by row, and red now comes first.
      ASSERT_EQ(pixel[0], static_cast<std::uint8_t>(x + row + 1))
          << x << "," << row;
      ASSERT_EQ(pixel[1], static_cast<std::uint8_t>(row)) << x << "," << row;
      ASSERT_EQ(pixel[2], static_cast<std::uint8_t>(x)) << x << "," << row;
    }
    // Runs from the end of the pixels to the stride: for width 161 that is byte 483 alone, and for
    // width 320 the loop has no pass.
    for (std::size_t pad = 3 * static_cast<std::size_t>(width); pad < stride;
         ++pad) {
      ASSERT_EQ(out[row * stride + pad], 0) << "padding of row " << row;
    }
  }
}

// Widths 1, 5 and 161 leave one padding byte per row, while 4 and 320 leave none. The heights
// include 1, where flipping changes nothing, and both odd and even counts.
INSTANTIATE_TEST_SUITE_P(Sizes, BgrLayoutTest,
                         testing::Values(LayoutCase{1, 1}, LayoutCase{4, 3},
                                         LayoutCase{5, 2}, LayoutCase{161, 121},
                                         LayoutCase{320, 240}));

// Output pixels are Y U V triples. The first pair gives 10,100,200 and 11,100,200; the second
// gives 12,101,201, and its other luma value, 13, belongs to a fourth pixel that a width of 3 does
// not have.
TEST(FrameLayout, TopDownYuy2GivesEachPixelThePairsChroma) {
  const FrameLayout layout(GrabbedFormat::Yuy2, 3, 1, false);
  // Two pairs (the odd width rounds up): Y0 U Y1 V.
  const std::uint8_t grabbed[8] = {10, 100, 11, 200, 12, 101, 13, 201};
  std::vector<std::uint8_t> out(layout.outputBytes());
  ASSERT_TRUE(layout.convert(grabbed, sizeof grabbed, out.data()));
  const std::uint8_t expected[9] = {10, 100, 200, 11, 100, 200, 12, 101, 201};
  // Compares just the nine pixel bytes; row padding after them is not looked at here.
  EXPECT_EQ(std::memcmp(out.data(), expected, sizeof expected), 0);
}

// One byte less than grabbedBytes() is already too short, and a null pointer with size 0 is
// refused the same way instead of being read.
TEST(FrameLayout, RefusesASampleShorterThanAFrame) {
  const FrameLayout layout(GrabbedFormat::Bgr24, 4, 4, true);
  std::vector<std::uint8_t> grabbed(layout.grabbedBytes() - 1);
  std::vector<std::uint8_t> out(layout.outputBytes());
  EXPECT_FALSE(layout.convert(grabbed.data(), grabbed.size(), out.data()));
  EXPECT_FALSE(layout.convert(nullptr, 0, out.data()));
}

// ---------------------------------------------------------------------------
// Queue

void pushFrame(FrameQueue& queue, std::int64_t index, std::uint8_t value,
               bool tentative = false) {
  // The index also serves as the first argument. The callback fills the queue's own frame with
  // four copies of value, so one byte is enough to recognise the picture later.
  queue.push(
      static_cast<double>(index), index,
      [value](FrameQueue::Frame& frame) {
        frame.bytes.assign(4, value);
        return true;
      },
      tentative);
}

struct Taken {
  std::int64_t index;
  std::uint8_t value;
  bool last;
};

// Takes with a zero timeout until null comes back. Null means nothing can be taken right now, not
// that the stream is over: before finish() the newest frame stays behind. The fields are copied
// first because the frame is handed back by release().
std::vector<Taken> takeAll(FrameQueue& queue) {
  std::vector<Taken> taken;
  while (FrameQueue::Frame* frame = queue.take(milliseconds(0))) {
    taken.push_back({frame->index, frame->bytes.at(0), frame->last});
    queue.release();
  }
  return taken;
}

// A frame can be taken once its `last` flag is certain. Pushing frame 1 proves that frame 0 is not
// the last and frees it; finish() then frees frame 1 with the flag set. Until then drained() stays
// false, though take() returns null.
TEST(FrameQueue, HoldsTheNewestBackUntilTheEndNamesTheLast) {
  FrameQueue queue(4);
  pushFrame(queue, 0, 10);
  EXPECT_EQ(queue.take(milliseconds(0)), nullptr) << "alone, not known last";
  pushFrame(queue, 1, 11);
  std::vector<Taken> first = takeAll(queue);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].index, 0);
  EXPECT_FALSE(first[0].last);
  EXPECT_FALSE(queue.drained());
  queue.finish();
  std::vector<Taken> rest = takeAll(queue);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].index, 1);
  EXPECT_TRUE(rest[0].last);
  EXPECT_TRUE(queue.drained());
}

// Frames 0 and 1 are queued before the limit is set and frame 2 arrives after it, yet the three
// are gone alike. The limit itself is kept: dropBefore(3) leaves 3 and 4.
TEST(FrameQueue, DropsFramesBeforeTheWantedOneAlsoWhenAlreadyQueued) {
  FrameQueue queue(8);
  pushFrame(queue, 0, 10);
  pushFrame(queue, 1, 11);
  queue.dropBefore(3);
  pushFrame(queue, 2, 12);
  pushFrame(queue, 3, 13);
  pushFrame(queue, 4, 14);
  queue.finish();
  std::vector<Taken> taken = takeAll(queue);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].index, 3);
  EXPECT_EQ(taken[1].index, 4);
  EXPECT_TRUE(taken[1].last);
}

// waitFor(1) turns true after finish() although no frame exists, so a waiting caller is released
// at the end of the stream. A true result is therefore no promise that take() will return a frame.
TEST(FrameQueue, EverythingDroppedEndsDrainedWithNothingToTake) {
  FrameQueue queue(8);
  queue.dropBefore(10);
  for (int i = 0; i < 5; ++i) pushFrame(queue, i, 1);
  EXPECT_FALSE(queue.waitFor(1, milliseconds(0)));
  queue.finish();
  EXPECT_TRUE(queue.waitFor(1, milliseconds(0)));
  EXPECT_TRUE(takeAll(queue).empty());
  EXPECT_TRUE(queue.drained());
}

// padThrough() names the last index, not a count: with 4, the three pushed frames grow to five.
// Indexes 3 and 4 repeat the value 12, and the `last` flag moves from frame 2 to frame 4.
TEST(FrameQueue, PadsAStatedLengthWithTheLastPictureAndNoFurther) {
  FrameQueue queue(8);
  queue.padThrough(4);
  pushFrame(queue, 0, 10);
  pushFrame(queue, 1, 11);
  pushFrame(queue, 2, 12);
  queue.finish();
  std::vector<Taken> taken = takeAll(queue);
  ASSERT_EQ(taken.size(), 5u);
  const std::uint8_t values[] = {10, 11, 12, 12, 12};
  for (std::size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ(taken[i].index, static_cast<std::int64_t>(i));
    EXPECT_EQ(taken[i].value, values[i]) << i;
    EXPECT_EQ(taken[i].last, i == 4) << i;
  }
  EXPECT_TRUE(queue.drained());
}

// Dropped frames still count as a source for padding. Frames 0 and 1 lie before the wanted frame
// 4, but the picture of frame 1 is what frame 5 shows.
TEST(FrameQueue, PaddingStartsAtTheWantedFrameAndNeverPassesTheLength) {
  FrameQueue wanted(8);
  wanted.padThrough(5);
  wanted.dropBefore(4);
  pushFrame(wanted, 0, 10);
  pushFrame(wanted, 1, 11);
  wanted.finish();
  std::vector<Taken> taken = takeAll(wanted);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].index, 4);
  EXPECT_EQ(taken[1].index, 5);
  EXPECT_EQ(taken[1].value, 11);

  // The wanted frame 3 lies past the stated last index 2, so padding adds nothing and the queue
  // ends drained and empty.
  FrameQueue beyond(8);
  beyond.padThrough(2);
  beyond.dropBefore(3);
  pushFrame(beyond, 0, 10);
  beyond.finish();
  EXPECT_TRUE(takeAll(beyond).empty());
  EXPECT_TRUE(beyond.drained());
}

// Tentative values 1 and 2 are each overwritten by the tentative push that follows. The ordinary
// push of 4 leaves the waiting 3 in place, so 3, 4 and 5 remain. The index is -1 throughout, so
// replacement cannot depend on frame numbers.
TEST(FrameQueue, ATentativeFrameIsReplacedByTheNextTentativeOne) {
  FrameQueue queue(8);
  pushFrame(queue, -1, 1, true);
  pushFrame(queue, -1, 2, true);
  pushFrame(queue, -1, 3, true);
  pushFrame(queue, -1, 4);
  pushFrame(queue, -1, 5);
  queue.finish();
  std::vector<Taken> taken = takeAll(queue);
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].value, 3);
  EXPECT_EQ(taken[1].value, 4);
  EXPECT_EQ(taken[2].value, 5);
}

// finish() keeps the pending tentative frame instead of discarding it: 2 has replaced 1 and comes
// out flagged as last.
TEST(FrameQueue, ATentativeFrameAtTheEndIsTheLastFrame) {
  FrameQueue queue(8);
  pushFrame(queue, -1, 1, true);
  pushFrame(queue, -1, 2, true);
  queue.finish();
  std::vector<Taken> taken = takeAll(queue);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].value, 2);
  EXPECT_TRUE(taken[0].last);
}

// Two pushes fill the capacity of 2, so the third has to wait on its own thread. Flushing releases
// it without storing its frame, and the two frames queued earlier survive.
TEST(FrameQueue, AFullQueueBlocksThePusherUntilFlushing) {
  FrameQueue queue(2);
  pushFrame(queue, 0, 1);
  pushFrame(queue, 1, 2);
  std::thread pusher([&] { pushFrame(queue, 2, 3); });
  // Gives the pusher time to reach the full queue, so that flushing has a blocked push to release.
  std::this_thread::sleep_for(milliseconds(20));
  queue.setFlushing(true);
  // Join before flushing is switched off: a pusher arriving later would find the queue full and
  // not flushing, and would block with nobody taking frames.
  pusher.join();
  queue.setFlushing(false);
  queue.finish();
  // The frame pushed while flushing was dropped.
  EXPECT_EQ(takeAll(queue).size(), 2u);
}

// ---------------------------------------------------------------------------
// Numbering

TEST(FrameNumbering, EntriesWithoutDataRepeatThePictureBeforeThem) {
  FrameNumbering numbering;
  // Frames 2, 5 and 6 have no data: samples come for 0 1 3 4 7.
  numbering.setEmptyFrames({2, 5, 6});
  // Each admit() stands for one arriving sample. The third gets number 3 with one repeat for frame
  // 2, and the fifth gets 7 with two repeats for 5 and 6, so the repeats belong to the sample
  // after the gap.
  numbering.beginNumbered(0);
  const std::int64_t frames[] = {0, 1, 3, 4, 7, 8};
  const std::int64_t repeats[] = {0, 0, 1, 0, 2, 0};
  for (int i = 0; i < 6; ++i) {
    const FrameNumbering::Admitted admitted = numbering.admit();
    EXPECT_EQ(admitted.frame, frames[i]) << i;
    EXPECT_EQ(admitted.repeats, repeats[i]) << i;
  }
  // From a frame without data the stream starts at the next one with data.
  numbering.beginNumbered(5);
  // Starting at 5 skips the empty frames 5 and 6, and the first sample is numbered 7.
  EXPECT_EQ(numbering.admit().frame, 7);
}

// The list of empty frames has no effect once a stream begins unnumbered: the sample gets -1 and
// no repeats.
TEST(FrameNumbering, UnnumberedStreamsHaveNoNumbers) {
  FrameNumbering numbering;
  numbering.setEmptyFrames({1});
  numbering.beginUnnumbered();
  const FrameNumbering::Admitted admitted = numbering.admit();
  EXPECT_EQ(admitted.frame, -1);
  EXPECT_EQ(admitted.repeats, 0);
  EXPECT_FALSE(numbering.numbered());
}

// ---------------------------------------------------------------------------
// AVI header

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Writes the lowest byte first, as RIFF files store integers: 0x10 becomes 10 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back((value >> (8 * i)) & 0xFF);
}

void putTag(std::vector<std::uint8_t>& out, const char* tag) {
  // Copies exactly four bytes without looking for a terminator, so the tag must hold at least
  // four; zero bytes inside it are kept.
  out.insert(out.end(), tag, tag + 4);
}

// The size field counts the body alone, not the eight header bytes or the pad byte that keeps the
// next chunk on an even offset. A body of 5 bytes states 5 and takes 14 in the file.
std::vector<std::uint8_t> chunk(const char* tag,
                                const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> out;
  putTag(out, tag);
  put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2) out.push_back(0);
  return out;
}

// The list type is part of the chunk's content, so the stated size is the body plus 4.
std::vector<std::uint8_t> list(const char* type,
                               const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> content;
  putTag(content, type);
  content.insert(content.end(), body.begin(), body.end());
  return chunk("LIST", content);
}

std::vector<std::uint8_t> streamList(const char* type, const char* codec) {
  std::vector<std::uint8_t> header;
  putTag(header, type);
  // The handler field in the stream header is left blank, so a codec name can only come from the
  // format chunk.
  putTag(header, "    ");
  header.resize(56, 0);
  std::vector<std::uint8_t> format(40, 0);
  // Offset 16 is the compression field of a 40-byte bitmap header. Four bytes are copied, so codec
  // must hold that many; audio streams get their bytes at the same place.
  std::memcpy(&format[16], codec, 4);
  std::vector<std::uint8_t> body = chunk("strh", header);
  std::vector<std::uint8_t> strf = chunk("strf", format);
  body.insert(body.end(), strf.begin(), strf.end());
  return list("strl", body);
}

std::vector<std::uint8_t> aviFile(const std::vector<std::uint8_t>& hdrl,
                                  const std::vector<std::uint8_t>& idx1 = {}) {
  std::vector<std::uint8_t> content;
  putTag(content, "AVI ");
  std::vector<std::uint8_t> headers = list("hdrl", hdrl);
  content.insert(content.end(), headers.begin(), headers.end());
  std::vector<std::uint8_t> movi = list("movi", std::vector<std::uint8_t>(64));
  content.insert(content.end(), movi.begin(), movi.end());
  // An empty idx1 leaves the chunk out altogether instead of writing one of size zero.
  if (!idx1.empty()) {
    std::vector<std::uint8_t> index = chunk("idx1", idx1);
    content.insert(content.end(), index.begin(), index.end());
  }
  return chunk("RIFF", content);
}

// An entry is 16 bytes: id, flags, offset, size. Flags and offset are the same in each one; the
// tests vary only the id and the size.
void putEntry(std::vector<std::uint8_t>& index, const char* id,
              std::uint32_t size) {
  putTag(index, id);
  put32(index, 0x10);
  put32(index, 4);
  put32(index, size);
}

// Hands the parser the file size and a reader over the bytes in memory. A read past the end
// returns false and leaves the target untouched, as a short file would. The sum is 64-bit because
// offset is.
template <typename Parse>
auto parsed(const std::vector<std::uint8_t>& file, Parse parse) {
  return parse(
      static_cast<std::int64_t>(file.size()),
      [&](std::int64_t offset, std::int32_t length, std::uint8_t* target) {
        if (offset < 0 ||
            offset + length > static_cast<std::int64_t>(file.size())) {
          return false;
        }
        std::memcpy(target, file.data() + offset,
                    static_cast<std::size_t>(length));
        return true;
      });
}

// The same bounds-checked reader as in parsed(), tied to aviVideoCodec().
std::string codecOf(const std::vector<std::uint8_t>& file) {
  return aviVideoCodec(
      static_cast<std::int64_t>(file.size()),
      [&](std::int64_t offset, std::int32_t length, std::uint8_t* target) {
        if (offset < 0 ||
            offset + length > static_cast<std::int64_t>(file.size())) {
          return false;
        }
        std::memcpy(target, file.data() + offset,
                    static_cast<std::size_t>(length));
        return true;
      });
}

// The audio stream comes first with other bytes in the codec's place, so a reader that takes the
// first stream it meets gives the wrong name.
TEST(AviHeader, NamesTheVideoStreamsCodecAfterAnAudioStream) {
  std::vector<std::uint8_t> hdrl = chunk("avih", std::vector<std::uint8_t>(56));
  std::vector<std::uint8_t> audio = streamList("auds", "\x01\x00\x00\x00");
  std::vector<std::uint8_t> video = streamList("vids", "QFX9");
  hdrl.insert(hdrl.end(), audio.begin(), audio.end());
  hdrl.insert(hdrl.end(), video.begin(), video.end());
  EXPECT_EQ(codecOf(aviFile(hdrl)), "QFX9");
}

TEST(AviHeader, NamesNothingForOtherFilesOrHeadersWithoutVideo) {
  std::vector<std::uint8_t> audioOnly = streamList("auds", "\x01\x00\x00\x00");
  EXPECT_EQ(codecOf(aviFile(audioOnly)), "");
  const std::string text = "These are notes, not a clip.";
  EXPECT_EQ(codecOf(std::vector<std::uint8_t>(text.begin(), text.end())), "");
  EXPECT_EQ(codecOf({}), "");
  // Cut inside the stream header: nothing, and no read past the end.
  std::vector<std::uint8_t> cut = aviFile(streamList("vids", "XVID"));
  // The stream header's body starts at byte 44 and should run to 100. At 60 the type "vids" is
  // still readable, but the codec at byte 124 is gone.
  cut.resize(60);
  EXPECT_EQ(codecOf(cut), "");
}

// Results count the video stream's own entries. Audio entries lie between them, so the empty video
// entries stand at places 4 and 10 of the whole index but are reported as 2 and 5.
TEST(AviHeader, ListsTheVideoStreamsEntriesWithoutData) {
  // Stream 00 audio, 01 video: video entries 0..5, of which 2 and 5 empty.
  std::vector<std::uint8_t> hdrl = streamList("auds", "\x01\x00\x00\x00");
  std::vector<std::uint8_t> video = streamList("vids", "XVID");
  hdrl.insert(hdrl.end(), video.begin(), video.end());
  std::vector<std::uint8_t> index;
  const std::uint32_t videoSizes[] = {900, 300, 0, 310, 305, 0};
  for (std::uint32_t size : videoSizes) {
    putEntry(index, "01dc", size);
    putEntry(index, "00wb", 0);  // empty audio entries do not count
  }
  EXPECT_EQ(parsed(aviFile(hdrl, index), aviEmptyVideoFrames),
            (std::vector<std::int64_t>{2, 5}));
}

TEST(AviHeader, AFileWithoutAnIndexListsNoEmptyEntries) {
  const std::vector<std::uint8_t> unindexed =
      aviFile(streamList("vids", "XVID"));
  EXPECT_TRUE(parsed(unindexed, aviEmptyVideoFrames).empty());
  std::vector<std::uint8_t> index;
  putEntry(index, "00dc", 0);
  // The single entry's size field is the last four bytes of the file, so the cut below leaves 12
  // of the 16 bytes the index chunk states.
  std::vector<std::uint8_t> cut = aviFile(streamList("vids", "XVID"), index);
  // Cut inside the index: what is there is not trusted.
  cut.resize(cut.size() - 4);
  EXPECT_TRUE(parsed(cut, aviEmptyVideoFrames).empty());
}

}  // namespace
}  // namespace zedx::dshow
