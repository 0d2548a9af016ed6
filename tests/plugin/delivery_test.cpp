// Sample delivery: pixel conversion, frame capture, callbacks and events.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "delivery/audio_callback.h"
#include "delivery/frame_bytes.h"
#include "delivery/frame_capture.h"
#include "delivery/pixel_conversion.h"
#include "delivery/video_callback.h"
#include "delivery/video_frame_count_event.h"
#include "delivery/video_frame_event.h"
#include "fakes/fake_graph.h"
#include "fakes/memory_sample.h"
#include "korvutil/event_queue.h"
#include "qf_ext/shared_picture.h"
#include "reader/match_all_events.h"
#include "zedx/exceptions.h"
#include "zedx/pointer_sample.h"

namespace {

using namespace quarryflow;  // NOLINT(google-build-using-namespace): tests
using oxframekit::frametypes::RGB_8_3_INTERLEAVED;
using oxframekit::frametypes::YCBCR444_8_3_INTERLEAVED;
using zedx::fake::MemorySample;

// ---------------------------------------------------------------------------
// Pixel conversion

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const {
    return r == o.r && g == o.g && b == o.b;
  }
};

// Lets gtest print the channel values when two colours differ.
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Converts a picture of one position. With a count of 1 each plane is one byte long, so the array
// holds Y, Cb, Cr going in and R, G, B in the same places coming out.
Rgb convertOne(int y, int cb, int cr) {
  std::uint8_t planes[3] = {static_cast<std::uint8_t>(y),
                            static_cast<std::uint8_t>(cb),
                            static_cast<std::uint8_t>(cr)};
  convertYCbCrToRgb(planes, 1);
  return {planes[0], planes[1], planes[2]};
}

TEST(PixelConversion, KnownColours) {
  struct Case {
    int y, cb, cr;
    Rgb expected;
  };
  // With Cb and Cr at 128 the three channels are equal. Y=126 gives 298 * 126 - 4768 + 128 =
  // 32908, and 32908 / 256 rounds down to 128. Y=0 comes out negative and Y=255 gives 278, so
  // those two rows test the clamping at 0 and 255.
  const Case cases[] = {
      {16, 128, 128, {0, 0, 0}},        {235, 128, 128, {255, 255, 255}},
      {126, 128, 128, {128, 128, 128}}, {128, 128, 128, {130, 130, 130}},
      {81, 90, 240, {255, 0, 0}},       {41, 240, 110, {0, 0, 255}},
      {0, 128, 128, {0, 0, 0}},         {255, 128, 128, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convertOne(c.y, c.cb, c.cr), c.expected)
        << "Y=" << c.y << " Cb=" << c.cb << " Cr=" << c.cr;
  }
}

TEST(PixelConversion, CountZeroTouchesNothing) {
  std::vector<std::uint8_t> bytes(12, 0x5A);
  convertYCbCrToRgb(bytes.data(), 0);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(12, 0x5A));
}

// The folded form of the same conversion, in floating point, as the
// reference.
std::uint8_t referenceChannel(double scaled) {
  // Rounds down before clamping. For the red case (81, 90, 240) blue is -110 / 256, which floors
  // to -1 and is clamped to 0; red is 65306 / 256, which floors to 255.
  const double value = std::floor(scaled / 256.0);
  return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

Rgb reference(int y, int cb, int cr) {
  // The constants have the offsets multiplied out: 4768 is 298 * 16, and each channel's own
  // constant takes 128 off Cb and Cr and adds 128, half of the divisor, for rounding. For red,
  // -409 * 128 + 128 = -52224; for green, (100 + 208) * 128 + 128 = 39552; for blue, -516 * 128 +
  // 128 = -65920.
  const double c = 298.0 * y - 4768.0;
  return {referenceChannel(409.0 * cr + c - 52224.0),
          referenceChannel(c - 100.0 * cb - 208.0 * cr + 39552.0),
          referenceChannel(516.0 * cb + c - 65920.0)};
}

// Every (Y, Cb, Cr): one picture of 65536 positions per Y, with a guard of
// sentinel bytes behind the three planes.
TEST(PixelConversion, MatchesTheReferenceForEveryInput) {
  // 256 * 256, so that a position's index spells out its chroma pair: the high byte is Cb and the
  // low byte Cr. Position 23280, for example, is 90 * 256 + 240, which means Cb=90 and Cr=240.
  constexpr std::uint32_t kCount = 65536;
  std::vector<std::uint8_t> bytes(3 * kCount + 64);
  int mismatches = 0;
  for (int y = 0; y < 256; ++y) {
    // The conversion works in place, so the planes hold RGB after each pass and are written afresh
    // for the next Y. The fill also puts the sentinel into the 64 bytes behind them.
    std::fill(bytes.begin(), bytes.end(), 0xA5);
    for (std::uint32_t i = 0; i < kCount; ++i) {
      bytes[i] = static_cast<std::uint8_t>(y);
      bytes[kCount + i] = static_cast<std::uint8_t>(i >> 8);
      bytes[2 * kCount + i] = static_cast<std::uint8_t>(i & 0xFF);
    }
    convertYCbCrToRgb(bytes.data(), kCount);
    // The limit of 10 holds across all Y values, so a broken conversion does not print millions of
    // failures. Once it is reached the comparison stops, but the guard check below still runs for
    // each remaining Y.
    for (std::uint32_t i = 0; i < kCount && mismatches < 10; ++i) {
      const Rgb got = {bytes[i], bytes[kCount + i], bytes[2 * kCount + i]};
      const Rgb want =
          reference(y, static_cast<int>(i >> 8), static_cast<int>(i & 0xFF));
      if (!(got == want)) {
        ++mismatches;
        ADD_FAILURE() << "Y=" << y << " Cb=" << (i >> 8) << " Cr=" << (i & 0xFF)
                      << ": " << got << ", wanted " << want;
      }
    }
    for (std::size_t i = 3 * kCount; i < bytes.size(); ++i) {
      // An assertion, unlike the mismatches above: the first overwritten guard byte ends the test.
      ASSERT_EQ(bytes[i], 0xA5) << "guard byte " << i << " written";
    }
  }
}

TEST(FrameBytes, ComputedWithoutOverflow) {
  // The first argument is bits per pixel and the result is bytes: 24 * 320 * 240 / 8 = 230400. In
  // the next case the bit count is 4800000000, above the 32-bit limit of 4294967295, although the
  // 600000000 bytes would fit.
  EXPECT_EQ(frameBytes(24, 320, 240), 230400u);
  // 24 x 20000 x 10000 does not fit in 32 bits.
  EXPECT_EQ(frameBytes(24, 20000, 10000), std::size_t{600000000});
#if SIZE_MAX > 0xFFFFFFFFu
  // Beyond what a 32-bit process can address at all.
  EXPECT_EQ(frameBytes(24, 65536, 65536), std::size_t{3} << 32);
#endif
}

// ---------------------------------------------------------------------------
// Frame capture

// A frame over test-owned memory that counts its destruction and can keep a
// guard behind its pixels.
class TestFrame : public korvimframe::IFrame {
 public:
  // The buffer has 16 bytes more than the picture needs, all preset to 0xA5, so a write past the
  // last pixel can be seen. The destroyed counter belongs to the test, has to outlive the frame
  // and may be null.
  TestFrame(int width, int height, int colorSpace, int* destroyed)
      : pixels(static_cast<std::size_t>(width) * height * 3 + kGuard, 0xA5),
        dimensions{width, height, 3},
        colorSpace(colorSpace),
        destroyed(destroyed) {}
  ~TestFrame() override {
    if (destroyed != nullptr) {
      ++*destroyed;
    }
  }

  std::uint8_t* getData() override { return pixels.data(); }
  void setData(const std::uint8_t* data) override {
    // Leaves out the guard: data need only hold width * height * 3 bytes.
    std::memcpy(pixels.data(), data, pixels.size() - kGuard);
  }
  void copyTo(const std::vector<std::uint8_t*>& /*targets*/) const override {}
  int getColorSpace() const override { return colorSpace; }
  int getBitsPerChannel() const override { return 8; }
  const int* getDimensions() const override { return dimensions; }

  static constexpr std::size_t kGuard = 16;
  std::vector<std::uint8_t> pixels;

 private:
  int dimensions[3];
  int colorSpace;
  int* destroyed;
};

// Describes a video stream of the given size at 25 frames per second.
zedx::DXMediaInfo videoOf(int width, int height) {
  zedx::DXMediaInfo info;
  info.setVideo(width, height, 25.0);
  return info;
}

// The gap-less interleaved picture that a frame's getData should hold.
std::vector<std::uint8_t> interleaved(const zedx::fake::Script& script,
                                      std::int64_t frame) {
  // The script must have a videoInfo, since the picture size is read from it. Bytes are appended
  // row by row, pixel by pixel and channel by channel, with nothing between rows, so the result
  // has exactly width * height * 3 bytes.
  const int width = script.videoInfo->getVideoWidth();
  const int height = script.videoInfo->getVideoHeight();
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        bytes.push_back(script.pixels(frame, x, y, c));
      }
    }
  }
  return bytes;
}

class CaptureWidth : public ::testing::TestWithParam<int> {};

// Rows of the sample lie a multiple of 4 bytes apart; whatever the width,
// the frame gets the pixels and never the padding.
TEST_P(CaptureWidth, FrameHoldsTheSamplePixelsWithoutPadding) {
  const int width = GetParam();
  const zedx::fake::Script script = zedx::fake::makeScript(width, 3, 1);
  std::vector<std::uint8_t> sampleBytes = zedx::fake::makeSample(script, 0);
  // Makes sure that the sample really has padded rows. At width 5 a row has 15 bytes of pixels and
  // a stride of 16, so three rows take 48 bytes, not 45.
  ASSERT_EQ(sampleBytes.size(), zedx::fake::sampleStride(width) * 3);
  MemorySample sample(sampleBytes.data());
  // The same bytes are expected for both types: capturing in YCbCr copies the sample's values and
  // converts nothing.
  for (const auto type : {RGB_8_3_INTERLEAVED, YCBCR444_8_3_INTERLEAVED}) {
    const zedx::DXMediaInfo info = videoOf(width, 3);
    const std::unique_ptr<korvimframe::IFrame> frame =
        captureFrame(&info, type, &sample);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getDimensions()[0], width);
    EXPECT_EQ(frame->getDimensions()[1], 3);
    const std::vector<std::uint8_t> expected = interleaved(script, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(frame->getData(),
                                        frame->getData() + expected.size()),
              expected);
  }
}

// With 3 bytes per pixel the padding equals the width modulo 4, so 1, 2, 3 and 4 give 1, 2, 3 and
// 0 bytes. The group from 640 to 643 does the same at a real picture size, 640 being the width
// without padding.
INSTANTIATE_TEST_SUITE_P(Widths, CaptureWidth,
                         ::testing::Values(1, 2, 3, 4, 5, 640, 641, 642, 643));

TEST(CopyPaddedRows, CopiesRowBytesFromEveryStride) {
  // 642 pixels of 3 bytes: rows of 1926 bytes lying 1928 bytes apart.
  const zedx::fake::Script script = zedx::fake::makeScript(642, 4, 1);
  const std::vector<std::uint8_t> sampleBytes =
      zedx::fake::makeSample(script, 0);
  // Fails here if the fake's stride ever stops being padded, since the copy below would then prove
  // nothing about skipping padding.
  ASSERT_EQ(zedx::fake::sampleStride(642), 1928u);
  TestFrame frame(642, 4, korvimframe::kColorSpaceRgb, nullptr);
  copyPaddedRows(sampleBytes.data(), frame);
  const std::vector<std::uint8_t> expected = interleaved(script, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(frame.pixels.begin(),
                                      frame.pixels.end() - TestFrame::kGuard),
            expected);
  // Copying whole strides would put 4 * 1928 bytes into a picture of 4 * 1926 and spill 8 bytes
  // into the guard.
  EXPECT_EQ(std::vector<std::uint8_t>(frame.pixels.end() - TestFrame::kGuard,
                                      frame.pixels.end()),
            std::vector<std::uint8_t>(TestFrame::kGuard, 0xA5));
}

// A missing description is thrown to the caller even though the sample is readable. An
// unobtainable buffer, tested further down, gives a null frame instead.
TEST(CaptureFrame, WithoutStreamDescriptionThrowsFail) {
  std::uint8_t byte = 0;
  MemorySample sample(&byte);
  try {
    captureFrame(nullptr, RGB_8_3_INTERLEAVED, &sample);
    FAIL() << "nothing thrown";
  } catch (const zedx::HRException& error) {
    EXPECT_EQ(error.getStatus(), E_FAIL);
  }
}

struct PointerCase {
  const char* name;
  HRESULT status;
  bool giveBuffer;
};

// The last two rows report success but give no buffer. S_FALSE is a success code other than S_OK,
// so neither a failure test nor a comparison with S_OK is enough: the pointer has to be checked
// too.
const PointerCase kPointerFailures[] = {
    {"Failure", E_FAIL, false},
    {"PointerFailure", E_POINTER, false},
    {"NullWithSuccess", S_OK, false},
    {"NullWithPositiveSuccess", S_FALSE, false},
};

// The exception carries the status exactly as the sample returned it, even a success code when the
// pointer was null. A caller therefore cannot take a thrown status to be a failure code.
TEST(SampleBuffer, FailureOrNullThrowsTheStatus) {
  for (const PointerCase& c : kPointerFailures) {
    MemorySample sample(nullptr, c.status);
    try {
      getSampleBuffer(&sample);
      ADD_FAILURE() << c.name << ": nothing thrown";
    } catch (const zedx::HRException& error) {
      EXPECT_EQ(error.getStatus(), c.status) << c.name;
    }
  }
  std::uint8_t byte = 0;
  MemorySample good(&byte);
  EXPECT_EQ(getSampleBuffer(&good), &byte);
}

TEST(CaptureFrame, UnobtainableBufferGivesNoFrame) {
  for (const PointerCase& c : kPointerFailures) {
    // A row of 6 pixels has 18 bytes and is padded to 20, while one of 8 has 24 and needs no
    // padding. Both layouts must give null rather than an exception or a copy from a null pointer.
    for (const int width : {6, 8}) {
      const zedx::DXMediaInfo sized = videoOf(width, 2);
      MemorySample sample(nullptr, c.status);
      EXPECT_EQ(captureFrame(&sized, RGB_8_3_INTERLEAVED, &sample), nullptr)
          << c.name << " width " << width;
    }
  }
}

// ---------------------------------------------------------------------------
// Callbacks and events

// Records what reaches the reader's side, on the servicing thread.
class RecordingProcessor : public IVideoFrameProcessor {
 public:
  struct Call {
    std::string kind;
    double time;
    // Good for comparing addresses, but to be followed only while the event that owns the frame is
    // alive.
    korvimframe::IFrame* frame;
    HRESULT reason = S_OK;  // of a dropped frame
  };

  void processFrame(double sampleTime, korvimframe::IFrame* frame) override {
    calls.push_back({"frame", sampleTime, frame});
    // The bytes are copied out here because the frame is destroyed with its event. The copying is
    // off while captureFirstBytes is 0; a test that sets it must not ask for more than the frame
    // holds, such as 36 for 6 x 2 pixels.
    if (frame != nullptr && captureFirstBytes) {
      pictures.emplace_back(frame->getData(),
                            frame->getData() + captureFirstBytes);
    }
    // Thrown after the call is recorded, so a failing frame still shows up in calls.
    if (throwOnFrame) {
      throw std::runtime_error("processor failed");
    }
  }
  void processPicture(double sampleTime,
                      const qf_ext::PlanarPicture& picture) override {
    calls.push_back({"picture", sampleTime, nullptr});
    planes.push_back(&picture);
  }
  void countFrame(double sampleTime) override {
    calls.push_back({"count", sampleTime, nullptr});
  }
  void frameDropped(double sampleTime, HRESULT reason) override {
    calls.push_back({"dropped", sampleTime, nullptr, reason});
  }

  std::vector<Call> calls;
  std::vector<std::vector<std::uint8_t>> pictures;
  std::vector<const qf_ext::PlanarPicture*> planes;  // as processPicture got
  std::size_t captureFirstBytes = 0;
  bool throwOnFrame = false;
};

class CountingHandler : public korvutil::EventQueue::IEventQueueHandler {
 public:
  explicit CountingHandler(std::atomic<int>* posts) : posts(posts) {}
  // The method is const, so the count is kept behind a pointer. It counts posts, not serviced
  // events, and the test reads it from its own variable.
  void eventPosted(korvutil::EventQueue* /*queue*/) const override { ++*posts; }

 private:
  std::atomic<int>* posts;
};

// Joins a queue, a callback that posts to it and a processor that records what servicing delivers.
// Nothing reaches the processor until a test calls processEvents, so posting and delivery can be
// checked apart.
class CallbackTest : public ::testing::Test {
 protected:
  CallbackTest()
      : queue(new CountingHandler(&posts)), callback(&queue, &processor) {}

  // The order of these members matters: they are destroyed in reverse, so the callback goes before
  // the queue it posts to, and the queue before the processor and the counter that its events and
  // handler point to.
  std::atomic<int> posts{0};
  RecordingProcessor processor;
  korvutil::EventQueue queue;
  DXVideoCallback callback;
};

TEST_F(CallbackTest, StartsInFrameModeWithTheRgbType) {
  EXPECT_FALSE(callback.isCountOnly());
  EXPECT_EQ(callback.getFrameType(), RGB_8_3_INTERLEAVED);
  EXPECT_EQ(callback.getMediaInfo(), nullptr);
}

// The first description is gone when the block ends, so a callback that kept only its address
// would read a dead object. Setting another one replaces the copy.
TEST_F(CallbackTest, KeepsItsOwnCopyOfTheDescription) {
  {
    const zedx::DXMediaInfo info = videoOf(6, 2);
    callback.setMediaInfo(info);
  }
  ASSERT_NE(callback.getMediaInfo(), nullptr);
  EXPECT_EQ(callback.getMediaInfo()->getVideoWidth(), 6);
  callback.setMediaInfo(videoOf(10, 4));
  EXPECT_EQ(callback.getMediaInfo()->getVideoWidth(), 10);
}

// Checked in both modes, since counting does not look into the sample and could otherwise count
// one that is not there.
TEST_F(CallbackTest, NullSamplePostsNothing) {
  callback.setMediaInfo(videoOf(4, 2));
  callback.onBuffer(0.0, nullptr);
  callback.setCountOnly(true);
  callback.onBuffer(0.0, nullptr);
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(posts, 0);
}

// A sample that cannot be captured still wakes the host, with its time and
// why it was lost, so the reader never waits for a frame that will not
// come; the next samples travel as usual.
TEST_F(CallbackTest, FailedCaptureTellsTheHostOfTheDrop) {
  const zedx::fake::Script script = zedx::fake::makeScript(6, 2, 3);
  struct DropCase {
    const char* name;
    std::optional<HRESULT> pointerStatus;  // none: the sample is readable
    bool describe = true;
    oxframekit::frametypes::FRAMETYPE type = RGB_8_3_INTERLEAVED;
    HRESULT reason;
  };
  // A failed status is passed on as the reason. A null buffer with a success status is reported as
  // E_POINTER, because S_OK or S_FALSE would not tell the host that anything went wrong. A missing
  // description and a frame type that the factory does not know both end as E_FAIL.
  const DropCase cases[] = {
      {"GetPointerFails", E_FAIL, true, RGB_8_3_INTERLEAVED, E_FAIL},
      {"GetPointerNoInterface", E_NOINTERFACE, true, RGB_8_3_INTERLEAVED,
       E_NOINTERFACE},
      {"NullWithSuccess", S_OK, true, RGB_8_3_INTERLEAVED, E_POINTER},
      {"NullWithPositiveSuccess", S_FALSE, true, RGB_8_3_INTERLEAVED,
       E_POINTER},
      {"NoDescription", std::nullopt, false, RGB_8_3_INTERLEAVED, E_FAIL},
      {"FrameFactoryFails", std::nullopt, true,
       static_cast<oxframekit::frametypes::FRAMETYPE>(999), E_FAIL},
  };
  std::vector<std::uint8_t> bytes = zedx::fake::makeSample(script, 2);
  processor.captureFirstBytes = 6 * 2 * 3;
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.name);
    processor.calls.clear();
    processor.pictures.clear();
    posts = 0;
    // A new callback for each case, because a description once set would stay and spoil the case
    // that needs none. The queue and the processor are shared, hence the clearing above.
    DXVideoCallback fresh(&queue, &processor);
    if (c.describe) fresh.setMediaInfo(*script.videoInfo);
    fresh.setFrameType(c.type);
    // Without a pointer status the sample hands out real bytes, so the drop has to come from the
    // description or the frame type.
    MemorySample broken(c.pointerStatus ? nullptr : bytes.data(),
                        c.pointerStatus.value_or(S_OK));
    fresh.onBuffer(0.5, &broken);
    // Mends whatever the case broke. The same callback must then deliver the good sample, which
    // shows that a drop leaves no lasting error state behind.
    fresh.setFrameType(RGB_8_3_INTERLEAVED);
    fresh.setMediaInfo(*script.videoInfo);
    MemorySample good(bytes.data());
    fresh.onBuffer(0.75, &good);
    // The drop is posted as an event too, so it wakes the host and keeps its place in front of the
    // later frame.
    EXPECT_EQ(posts, 2);
    queue.processEvents();
    ASSERT_EQ(processor.calls.size(), 2u);
    EXPECT_EQ(processor.calls[0].kind, "dropped");
    EXPECT_EQ(processor.calls[0].time, 0.5);
    EXPECT_EQ(processor.calls[0].reason, c.reason);
    EXPECT_EQ(processor.calls[1].kind, "frame");
    EXPECT_EQ(processor.calls[1].time, 0.75);
    ASSERT_EQ(processor.pictures.size(), 1u);
    EXPECT_EQ(processor.pictures[0], interleaved(script, 2));
  }
}

TEST_F(CallbackTest, FramesCarryTheCallbacksFrameType) {
  const zedx::fake::Script script = zedx::fake::makeScript(4, 2, 1);
  callback.setMediaInfo(*script.videoInfo);
  std::vector<std::uint8_t> bytes = zedx::fake::makeSample(script, 0);
  MemorySample sample(bytes.data());
  std::vector<int> colorSpaces;
  for (const auto type : {RGB_8_3_INTERLEAVED, YCBCR444_8_3_INTERLEAVED}) {
    callback.setFrameType(type);
    // Calls the step behind onBuffer directly, so the event belongs to the test and never enters
    // the queue.
    const std::unique_ptr<VideoFrameEvent> event =
        callback.createFrameEvent(0.0, &sample);
    ASSERT_NE(event, nullptr);
    event->execute();
    // Read within the loop body, while event still owns the frame; after this iteration the
    // recorded pointer must not be followed.
    colorSpaces.push_back(processor.calls.back().frame->getColorSpace());
  }
  EXPECT_EQ(colorSpaces, (std::vector<int>{korvimframe::kColorSpaceRgb,
                                           korvimframe::kColorSpaceYCbCr}));
}

// Counting needs no picture: no description, and the sample is not read.
TEST_F(CallbackTest, CountOnlyPostsOneCountEventPerSample) {
  callback.setCountOnly(true);
  // In frame mode this sample would be dropped with E_FAIL. Two plain count events show that its
  // buffer was never needed.
  MemorySample unreadable(nullptr, E_FAIL);
  callback.onBuffer(0.04, &unreadable);
  callback.onBuffer(0.08, &unreadable);
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(queue.size(), 2u);
  queue.processEvents();
  ASSERT_EQ(processor.calls.size(), 2u);
  EXPECT_EQ(processor.calls[0].kind, "count");
  EXPECT_EQ(processor.calls[0].time, 0.04);
  EXPECT_EQ(processor.calls[1].kind, "count");
  EXPECT_EQ(processor.calls[1].time, 0.08);
}

// All three samples are delivered before any event is serviced. The kinds still alternate, so the
// mode is fixed in the event when the sample arrives, not looked up when it is serviced.
TEST_F(CallbackTest, SwitchingCountOnlyChangesTheNextEvent) {
  const zedx::fake::Script script = zedx::fake::makeScript(4, 2, 1);
  callback.setMediaInfo(*script.videoInfo);
  std::vector<std::uint8_t> bytes = zedx::fake::makeSample(script, 0);
  MemorySample sample(bytes.data());
  callback.onBuffer(1.0, &sample);
  callback.setCountOnly(true);
  callback.onBuffer(2.0, &sample);
  callback.setCountOnly(false);
  callback.onBuffer(3.0, &sample);
  EXPECT_EQ(posts, 3);
  queue.processEvents();
  std::vector<std::string> kinds;
  for (const auto& call : processor.calls) {
    kinds.push_back(call.kind);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"frame", "count", "frame"}));
}

// The graph holds the callback as the wrapper's IMediaCB and asks it with
// QueryInterface; the host's own wrapper never does, and then decodes.
TEST_F(CallbackTest, TellsOurGraphsThatACountWantsNoPictures) {
  // The question is put through the base interface, as a graph would do it, and the answer follows
  // each change of the mode rather than being settled once.
  zedx::IMediaCB* asTheGraphHoldsIt = &callback;
  EXPECT_TRUE(qf_ext::wantsPictures(asTheGraphHoldsIt));
  callback.setCountOnly(true);
  EXPECT_FALSE(qf_ext::wantsPictures(asTheGraphHoldsIt));
  callback.setCountOnly(false);
  EXPECT_TRUE(qf_ext::wantsPictures(asTheGraphHoldsIt));

  // Starts out non-null, so the check below proves that a refused query clears the result and
  // leaves no stale pointer with the caller.
  void* other = &callback;
  EXPECT_EQ(
      asTheGraphHoldsIt->QueryInterface(qf_ext::IID_ISharedPicture, &other),
      E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  // A null result pointer is refused even for an interface that the callback does offer.
  EXPECT_EQ(
      asTheGraphHoldsIt->QueryInterface(qf_ext::IID_IPictureDemand, nullptr),
      E_POINTER);

  // A callback that does not offer the interface wants pictures.
  DXAudioCallback audio(&queue, nullptr);
  EXPECT_TRUE(qf_ext::wantsPictures(&audio));
}

// Neither a sample, a null sample nor a description makes the audio callback post, and createEvent
// returns null when called directly.
TEST(AudioCallback, PostsNothing) {
  std::atomic<int> posts{0};
  korvutil::EventQueue queue(new CountingHandler(&posts));
  struct NoAudio : IAudioBufferProcessor {
    void processAudioBuffer() override {}
  } audio;
  DXAudioCallback callback(&queue, &audio);
  std::uint8_t bytes[16] = {};
  MemorySample sample(bytes);
  callback.onBuffer(0.0, &sample);
  callback.onBuffer(0.0, nullptr);
  callback.setMediaInfo(videoOf(4, 1));
  callback.onBuffer(1.0, &sample);
  EXPECT_EQ(callback.createEvent(0.0, &sample), nullptr);
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(posts, 0);
}

// An RGB frame travels as the shared picture itself, held by its event
// until the event is gone, serviced or flushed; GetPointer is never asked.
// YCbCr, and a sample that cannot share, go the host kit's way: a frame
// copied from GetPointer's bytes; a sample that gives neither is dropped.
TEST_F(CallbackTest, SharedPlanarPicturesTravelWithoutACopy) {
  const zedx::fake::Script script = zedx::fake::makeScript(6, 2, 1);
  callback.setMediaInfo(*script.videoInfo);
  std::vector<std::uint8_t> bytes = zedx::fake::makeSample(script, 0);
  processor.captureFirstBytes = 6 * 2 * 3;
  struct ShareCase {
    const char* name;
    oxframekit::frametypes::FRAMETYPE type;
    bool shares;  // the sample gives a picture
    bool packed;  // GetPointer gives bytes
    const char* kind;
    int pointers;
  };
  // The last column counts GetPointer calls. A shared picture needs none, while every other way
  // asks once. The last case offers neither form and ends as a drop, not as silence.
  const ShareCase cases[] = {
      {"Rgb", RGB_8_3_INTERLEAVED, true, true, "picture", 0},
      {"YCbCr", YCBCR444_8_3_INTERLEAVED, true, true, "frame", 1},
      {"RgbNotShared", RGB_8_3_INTERLEAVED, false, true, "frame", 1},
      {"Neither", RGB_8_3_INTERLEAVED, false, false, "dropped", 1},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool serviced : {true, false}) {
      processor.calls.clear();
      processor.planes.clear();
      auto picture = std::make_shared<qf_ext::PlanarPicture>();
      picture->width = 6;
      picture->height = 2;
      // A weak pointer watches the picture without keeping it alive, so expired() tells whether
      // some owner is left.
      std::weak_ptr<const qf_ext::PlanarPicture> watch = picture;
      zedx::fake::SharingMemorySample sample(c.packed ? bytes.data() : nullptr,
                                             c.shares ? picture : nullptr);
      // Drops the test's own reference, so that only the sample and whatever the callback posts
      // can hold the picture.
      picture.reset();
      callback.setFrameType(c.type);
      callback.onBuffer(0.25, &sample);
      EXPECT_EQ(sample.pointers, c.pointers);
      // Sharing is asked for by frame type: an RGB callback asks once even when the sample then
      // refuses, and a YCbCr callback does not ask at all.
      EXPECT_EQ(sample.shares, c.type == RGB_8_3_INTERLEAVED ? 1 : 0);
      const bool travels = std::string(c.kind) == "picture";
      // Takes away the sample's reference too. If the picture still lives, the queued event is
      // what holds it; for the other kinds nothing does and it is gone at once.
      sample.planes.reset();
      EXPECT_EQ(watch.expired(), !travels);
      if (serviced) {
        queue.processEvents();
        ASSERT_EQ(processor.calls.size(), 1u);
        EXPECT_EQ(processor.calls[0].kind, c.kind);
        EXPECT_EQ(processor.calls[0].time, 0.25);
        if (travels) {
          ASSERT_EQ(processor.planes.size(), 1u);
          EXPECT_EQ(processor.planes[0]->width, 6);
        }
      } else {
        // Flushing discards the event without running it, which has to release the picture just as
        // servicing does.
        queue.flushEvents(MatchAllEvents(), false);
        EXPECT_TRUE(processor.calls.empty());
      }
      EXPECT_TRUE(watch.expired());
    }
  }
}

class FrameEventTest : public ::testing::Test {
 protected:
  FrameEventTest() : queue(new CountingHandler(&posts)) {}

  // Posts a frame event carrying a TestFrame; returns the frame.
  TestFrame* post(double time) {
    // The frame is handed to the event and the event to the queue, so the returned pointer is only
    // borrowed: it is valid until the event is serviced or flushed.
    auto frame = std::make_unique<TestFrame>(2, 1, korvimframe::kColorSpaceRgb,
                                             &destroyed);
    TestFrame* raw = frame.get();
    queue.postEvent(new VideoFrameEvent(time, std::move(frame), &processor),
                    nullptr, nullptr);
    return raw;
  }

  // posts, destroyed and processor stand before queue and so outlive it. Events still queued at
  // the end of a test destroy their frames then, and each of those adds to destroyed.
  std::atomic<int> posts{0};
  int destroyed = 0;
  RecordingProcessor processor;
  korvutil::EventQueue queue;
};

TEST_F(FrameEventTest, ServicedEventHandsOverItsFrameThenDestroysIt) {
  TestFrame* frame = post(1.5);
  EXPECT_EQ(destroyed, 0);
  queue.processEvents();
  ASSERT_EQ(processor.calls.size(), 1u);
  EXPECT_EQ(processor.calls[0].kind, "frame");
  EXPECT_EQ(processor.calls[0].time, 1.5);
  // Compares addresses only, because the frame has already been destroyed along with its event.
  EXPECT_EQ(processor.calls[0].frame, frame);
  EXPECT_EQ(destroyed, 1);
  // A second pass finds nothing to do: the event left the queue when it was serviced, so its frame
  // is neither delivered nor destroyed twice.
  queue.processEvents();
  EXPECT_EQ(processor.calls.size(), 1u);
  EXPECT_EQ(destroyed, 1);
}

// Both frames are freed though the processor never sees them, so flushing loses pictures but no
// memory.
TEST_F(FrameEventTest, FlushedEventDestroysItsFrameUnserviced) {
  post(1.0);
  post(2.0);
  queue.flushEvents(MatchAllEvents(), false);
  EXPECT_EQ(destroyed, 2);
  EXPECT_TRUE(processor.calls.empty());
  EXPECT_EQ(queue.size(), 0u);
}

TEST_F(FrameEventTest, EventsLeftInTheQueueDieWithIt) {
  {
    // A queue without a handler still accepts events; there is just nobody to tell. Its destructor
    // frees the one that was never serviced.
    korvutil::EventQueue doomed(nullptr);
    auto frame = std::make_unique<TestFrame>(2, 1, korvimframe::kColorSpaceRgb,
                                             &destroyed);
    doomed.postEvent(new VideoFrameEvent(0.0, std::move(frame), &processor),
                     nullptr, nullptr);
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(processor.calls.empty());
}

TEST_F(FrameEventTest, ProcessorExceptionLeavesServicing) {
  processor.throwOnFrame = true;
  post(1.0);
  post(2.0);
  // The exception passes through processEvents to the caller. The event that threw is already off
  // the queue and its frame destroyed, while the second event waits untouched, so one bad frame is
  // neither retried nor costs the next.
  EXPECT_THROW(queue.processEvents(), std::runtime_error);
  EXPECT_EQ(processor.calls.size(), 1u);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(queue.size(), 1u);
  processor.throwOnFrame = false;
  // Servicing resumes with the waiting event, which brings the calls to 2: the one that threw and
  // this one.
  queue.processEvents();
  EXPECT_EQ(processor.calls.size(), 2u);
  EXPECT_EQ(destroyed, 2);
}

TEST(CountEvent, IsExecutableAndCountsOnce) {
  RecordingProcessor processor;
  // Lives on the stack and is run by hand, so its return values can be checked without a queue.
  VideoFrameCountEvent event(2.25, &processor);
  EXPECT_TRUE(event.isExecutable());
  EXPECT_TRUE(event.execute());
  ASSERT_EQ(processor.calls.size(), 1u);
  EXPECT_EQ(processor.calls[0].kind, "count");
  EXPECT_EQ(processor.calls[0].time, 2.25);
}

}  // namespace
