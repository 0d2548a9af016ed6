// Reading frame ranges: positioning by frame number and by recorded time,
// numbering, stale frames, and what the frame processor writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "korvbridge/kv_general_exception.h"
#include "reader_support.h"

namespace qf_test::plugin {
namespace {

using Strings = std::vector<std::string>;
using zedx::fake::positionInFramesCall;
using zedx::fake::positionInSecondsCall;

// How the fake graph's streaming thread runs against the host thread.
struct Pacing {
  const char* name;
  // One frame per host batch, so frames never run ahead of the servicing...
  bool lockstep;
  // ...and this many frames still handed over while the graph stops.
  int aheadOnStop;
};

// Table rows show by name in test output.
void PrintTo(const Pacing& row, std::ostream* out) { *out << row.name; }

const Pacing kPacings[] = {
    {"Free", false, 0}, {"FreeAhead", false, 3}, {"Lockstep", true, 2}};

std::string pacingName(const ::testing::TestParamInfo<Pacing>& info) {
  return info.param.name;
}

class Reading : public ReaderTest,
                public ::testing::WithParamInterface<Pacing> {
 protected:
  Script script(std::int64_t frames, bool framesStated) const {
    Script s = zedx::fake::makeScript(6, 4, frames, 25.0, framesStated);
    s.lockstep = GetParam().lockstep;
    s.aheadOnStop = GetParam().aheadOnStop;
    return s;
  }
  // The calls of a read that are certain: all of them with pacing, else
  // those up to the end of the run (see upToRunEnd).
  Strings certain(const Strings& calls) const {
    return GetParam().lockstep ? calls : upToRunEnd(calls);
  }
};

using ByFrames = Reading;
using ByTime = Reading;

INSTANTIATE_TEST_SUITE_P(Pacings, ByFrames, ::testing::ValuesIn(kPacings),
                         pacingName);
INSTANTIATE_TEST_SUITE_P(Pacings, ByTime, ::testing::ValuesIn(kPacings),
                         pacingName);

TEST_P(ByFrames, FirstReadOfFrameZero) {
  const Script s = script(50, true);
  const auto reader = open(s);
  EXPECT_EQ(certain(readAndCheck(*reader, s, 0, 0, {0})),
            (Strings{"stop", positionInFramesCall(0), "start", "stop"}));
}

TEST_P(ByFrames, ConsecutiveRangesEachPositionAtTheirFirstFrame) {
  const Script s = script(50, true);
  const auto reader = open(s);
  EXPECT_EQ(certain(readAndCheck(*reader, s, 10, 19, frameRange(10, 19))),
            (Strings{"stop", positionInFramesCall(10), "start", "stop"}));
  EXPECT_EQ(certain(readAndCheck(*reader, s, 20, 29, frameRange(20, 29))),
            (Strings{"stop", positionInFramesCall(20), "start", "stop"}));
  EXPECT_EQ(certain(readAndCheck(*reader, s, 5, 7, frameRange(5, 7))),
            (Strings{"stop", positionInFramesCall(5), "start", "stop"}));
}

// Completing with the file's last frame is completion, not end of stream,
// when that frame is serviced before the loop asks for the end of the
// stream. The graph may report the end as soon as it hands the final frame
// over, so only a paced graph makes that order certain; otherwise the run
// may end as finished, and it then rewinds after servicing the frame.
TEST_F(ReaderTest, RangeEndingAtTheLastFrameCompletes) {
  Script s = zedx::fake::makeScript(6, 4, 50);
  s.lockstep = true;
  const auto reader = open(s);
  EXPECT_EQ(readAndCheck(*reader, s, 40, 49, frameRange(40, 49)),
            (Strings{"stop", positionInFramesCall(40), "start", "stop"}));
  EXPECT_TRUE(DXFileReaderProbe::controller(*reader).isComplete());

  s.lockstep = false;
  const auto unpaced = open(s);
  const Strings calls = readAndCheck(*unpaced, s, 40, 49, frameRange(40, 49));
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(Strings(calls.begin(), calls.begin() + 4),
            (Strings{"stop", positionInFramesCall(40), "start", "stop"}));
}

struct EndCase {
  const char* name;
  std::int64_t first;
  std::int64_t last;
  std::vector<std::int64_t> frames;
};

void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }

class PastTheEnd : public ReaderTest,
                   public ::testing::WithParamInterface<EndCase> {};

// Ranges that run into the end of the stream: the frames still queued are
// delivered, then the graph goes back to the start and numbering restarts.
TEST_P(PastTheEnd, RunsToTheEndAndRewinds) {
  const EndCase& c = GetParam();
  for (const bool framesStated : {true, false}) {
    Script s = zedx::fake::makeScript(6, 4, 50, 25.0, framesStated);
    const auto reader = open(s);
    const Strings calls = readAndCheck(*reader, s, c.first, c.last, c.frames);
    EXPECT_EQ(afterLastStart(calls),
              (Strings{"stop", positionInSecondsCall(0.0)}))
        << (framesStated ? "by frames" : "by time");
    const auto& controller = DXFileReaderProbe::controller(*reader);
    EXPECT_EQ(controller.getState(), quarryflow::RequestState::Pending);
    EXPECT_EQ(controller.getCurrentFrame(), -1);
    readAndCheck(*reader, s, 0, 4, frameRange(0, 4));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PastTheEnd,
                         ::testing::Values(EndCase{"Beyond", 60, 70, {}},
                                           EndCase{"Partly", 45, 60,
                                                   frameRange(45, 49)},
                                           EndCase{"Inverted", 5, 3, {}}),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                           return std::string(info.param.name);
                         });

struct BelowZeroCase {
  const char* name;
  std::int64_t first;
  std::int64_t last;
  std::vector<std::int64_t> frames;
};

void PrintTo(const BelowZeroCase& row, std::ostream* out) { *out << row.name; }

class BelowZero : public ReaderTest,
                  public ::testing::WithParamInterface<BelowZeroCase> {};

bool asksForANegativePosition(const Strings& calls) {
  return std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
    return call.find("(-") != std::string::npos;
  });
}

// There are no frames below 0: a range reaching below the first frame
// delivers frames from 0 on, written from the start of the memory, and one
// entirely below it delivers nothing. The graph is never asked for a
// negative position, and the numbering of later reads is kept.
TEST_P(BelowZero, DeliversOnlyTheFramesFromZeroOn) {
  const BelowZeroCase& c = GetParam();
  for (const bool framesStated : {true, false}) {
    SCOPED_TRACE(framesStated ? "by frames" : "by time");
    const Script s = zedx::fake::makeScript(6, 4, 50, 25.0, framesStated);
    const auto reader = open(s);
    readAndCheck(*reader, s, 20, 24, frameRange(20, 24));
    EXPECT_FALSE(asksForANegativePosition(
        readAndCheck(*reader, s, c.first, c.last, c.frames)));
    readAndCheck(*reader, s, 10, 12, frameRange(10, 12));
    readAndCheck(*reader, s, c.first, c.last, c.frames);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BelowZero,
    ::testing::Values(BelowZeroCase{"IntoTheFile", -5, 2, frameRange(0, 2)},
                      BelowZeroCase{"EndingAtZero", -1, 0, {0}},
                      BelowZeroCase{"PastBothEnds", -3, 60, frameRange(0, 49)},
                      BelowZeroCase{"Entirely", -3, -1, {}},
                      BelowZeroCase{"Inverted", -1, -3, {}}),
    [](const ::testing::TestParamInfo<BelowZeroCase>& info) {
      return std::string(info.param.name);
    });

// The lowest first frame there is: only the frames that exist are written,
// however much room the range would need.
TEST_F(ReaderTest, RangeFromTheLowestIndexWritesOnlyFramesThatExist) {
  for (const bool framesStated : {true, false}) {
    const Script s = zedx::fake::makeScript(6, 4, 50, 25.0, framesStated);
    const auto reader = open(s);
    Destination memory(s, 2);
    EXPECT_EQ(reader->readFrames(std::numeric_limits<std::int64_t>::min(), 1,
                                 memory.data()),
              2);
    EXPECT_EQ(memory.slots(),
              (std::vector<std::int64_t>{0, 1, Destination::kUntouched}));
  }
}

TEST_P(ByTime, AnUnrecordedFrameIsFoundByItsNumber) {
  const Script s = script(50, false);
  const auto reader = open(s);
  EXPECT_EQ(certain(readAndCheck(*reader, s, 0, 0, {0})),
            (Strings{"stop", positionInFramesCall(0), "start", "stop"}));
}

// No record of frame 100 yet: the graph plays from the start and numbers
// every frame on the way; afterwards 50 is found by its recorded time.
TEST_P(ByTime, FarRangeThenARecordedOne) {
  const Script s = script(150, false);
  const auto reader = open(s);
  // The graph finds frame 100 itself: nothing before it is played.
  EXPECT_EQ(certain(readAndCheck(*reader, s, 100, 109, frameRange(100, 109))),
            (Strings{"stop", positionInFramesCall(100), "start", "stop"}));
  const auto& times = DXFileReaderProbe::frameTimes(*reader);
  EXPECT_EQ(times.count(99), 0u);
  for (std::int64_t frame = 100; frame <= 109; ++frame) {
    ASSERT_EQ(times.count(frame), 1u) << frame;
    EXPECT_EQ(times.at(frame), s.frameTimes[static_cast<std::size_t>(frame)]);
  }
  EXPECT_TRUE(DXFileReaderProbe::timeFrames(*reader).empty());

  EXPECT_EQ(certain(readAndCheck(*reader, s, 105, 107, frameRange(105, 107))),
            (Strings{"stop", positionInSecondsCall(s.frameTimes[105]),
                     "start", "stop"}));
  EXPECT_EQ(certain(readAndCheck(*reader, s, 50, 59, frameRange(50, 59))),
            (Strings{"stop", positionInFramesCall(50), "start", "stop"}));
}

// A frame not yet recorded is reached from the nearest recorded frame
// before it, not from the last one serviced nor from the start: a host
// reading single frames at random pays only for the frames in between.
TEST_P(ByTime, RandomReadsKeepEveryFrameInPlace) {
  const Script s = script(150, false);
  const auto reader = open(s);
  readAndCheck(*reader, s, 100, 100, {100});
  readAndCheck(*reader, s, 20, 20, {20});
  const Strings beyond = readAndCheck(*reader, s, 130, 130, {130});
  if (GetParam().lockstep) {
    EXPECT_EQ(beyond,
              (Strings{"stop", positionInFramesCall(130), "start", "stop"}));
  }
  readAndCheck(*reader, s, 101, 129, frameRange(101, 129));
  readAndCheck(*reader, s, 140, 149, frameRange(140, 149));
}

// Reading on where the last read stopped must not lose frames that the
// graph handed out after the last servicing and that were discarded.
TEST_P(ByTime, ReadingOnKeepsEveryFrameInPlace) {
  const Script s = script(50, false);
  const auto reader = open(s);
  readAndCheck(*reader, s, 0, 9, frameRange(0, 9));
  const Strings second = readAndCheck(*reader, s, 10, 19, frameRange(10, 19));
  if (GetParam().lockstep) {
    // Frame 10 was never serviced: the graph is put at it by its number.
    EXPECT_EQ(second,
              (Strings{"stop", positionInFramesCall(10), "start", "stop"}));
  }
  readAndCheck(*reader, s, 20, 29, frameRange(20, 29));
  readAndCheck(*reader, s, 45, 60, frameRange(45, 49));
  readAndCheck(*reader, s, 0, 4, frameRange(0, 4));
  readAndCheck(*reader, s, 30, 34, frameRange(30, 34));
  readAndCheck(*reader, s, 35, 39, frameRange(35, 39));
}

// A failed read leaves its frames' reverse time entries behind; reading on
// from the last frame it serviced must number that frame again rather than
// drop it as already seen.
TEST_P(ByTime, ReadingOnAfterAFailedReadKeepsTheNumbering) {
  Script s = script(50, false);
  s.aheadOnStop = 0;
  s.stallAfter[0] = 6;
  s.stallAfter[2] = 4;
  const auto reader = open(s);
  scaleTimeouts(0.01);
  Destination memory(s, 10);
  EXPECT_THROW(reader->readFrames(0, 9, memory.data()),
               korvbridge::KvGeneralException);
  scaleTimeouts(1.0);
  readAndCheck(*reader, s, 20, 24, frameRange(20, 24));
  // The same after a failed count.
  scaleTimeouts(0.01);
  EXPECT_THROW(reader->countFrames(), korvbridge::KvGeneralException);
  scaleTimeouts(1.0);
  readAndCheck(*reader, s, 40, 44, frameRange(40, 44));
}

// Frames left in the queue by a read that timed out are not numbered as
// the next read's frames.
TEST_P(Reading, EventsLeftByAFailedReadAreDiscarded) {
  for (const bool framesStated : {true, false}) {
    Script s = script(50, framesStated);
    s.stallAfter[0] = 3;
    s.aheadOnStop = 2;
    const auto reader = open(s);
    scaleTimeouts(0.01);
    Destination memory(s, 10);
    EXPECT_THROW(reader->readFrames(0, 9, memory.data()),
                 korvbridge::KvGeneralException);
    EXPECT_EQ(DXFileReaderProbe::queuedEvents(*reader), 2u);
    scaleTimeouts(1.0);
    readAndCheck(*reader, s, 20, 24, frameRange(20, 24));
    EXPECT_EQ(DXFileReaderProbe::queuedEvents(*reader), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Pacings, Reading, ::testing::ValuesIn(kPacings),
                         pacingName);

struct DropCase {
  const char* name;
  std::int64_t dropped;  // of 20 frames
  std::int64_t first;
  std::int64_t last;
  std::vector<std::int64_t> written;
  bool fails;
};

// A frame decoded but not delivered (its sample could not be captured)
// fails the read as soon as it comes, naming the frame: never the wait's
// time-out, never a later frame in its place. One outside the range is
// numbered all the same, so the frames after it keep their numbers. The
// reader stays usable.
TEST_P(Reading, DroppedFrameFailsTheReadAtOnce) {
  const DropCase cases[] = {
      {"Inside", 3, 0, 5, {0, 1, 2}, true},
      {"LastOfTheStream", 19, 16, 25, {16, 17, 18}, true},
      {"BeforeTheRange", 2, 4, 7, {4, 5, 6, 7}, false},
  };
  for (const DropCase& c : cases) {
    for (const bool framesStated : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (framesStated ? " by frames" : ""));
      Script s = script(20, framesStated);
      s.pointerFailure[c.dropped] = E_OUTOFMEMORY;
      const auto reader = open(s);
      Destination memory(s, c.last - c.first + 1);
      std::string identifier;
      std::string message;
      std::int64_t got = -1;
      try {
        got = reader->readFrames(c.first, c.last, memory.data());
      } catch (const korvbridge::KvGeneralException& error) {
        identifier = error.getIdentifier();
        message = error.getMessage();
      }
      const std::size_t slots = static_cast<std::size_t>(c.last - c.first + 2);
      EXPECT_EQ(memory.slots(), expectedSlots(c.written, slots));
      if (c.fails) {
        EXPECT_EQ(identifier, "ZORBEL:read:readFailed");
        EXPECT_EQ(message,
                  "The file could not be read. (Frame " +
                      std::to_string(c.dropped) +
                      " could not be delivered: There is not enough memory "
                      "to complete the operation.)");
      } else {
        EXPECT_EQ(identifier, "") << message;
        EXPECT_EQ(got, static_cast<std::int64_t>(c.written.size()));
      }
      readAndCheck(*reader, s, 8, 11, frameRange(8, 11));
    }
  }
}

struct RepeatCase {
  const char* name;
  bool framesStated;
  std::int64_t repeated;
  double repeatTime;
  std::vector<std::int64_t> frames;  // what a read of 0..5 writes
};

void PrintTo(const RepeatCase& row, std::ostream* out) { *out << row.name; }

class RepeatedFrame : public ReaderTest,
                      public ::testing::WithParamInterface<RepeatCase> {};

// Frames at one per second: frame 1 at 1.0, where the next double lies one
// epsilon away, frame 2 at 2.0, where it lies two epsilons away.
TEST_P(RepeatedFrame, IsDroppedWhenItsTimeIsKnown) {
  const RepeatCase& c = GetParam();
  Script s = zedx::fake::makeScript(6, 4, 10, 1.0, c.framesStated);
  s.repeatWithTime[c.repeated] = c.repeatTime;
  const auto reader = open(s);
  readAndCheck(*reader, s, 0, 5, c.frames);
  if (!c.framesStated) {
    // A dropped repeat leaves the record of its frame alone; one that is
    // not recognised is recorded as the next frame.
    const auto& times = DXFileReaderProbe::frameTimes(*reader);
    EXPECT_EQ(times.at(c.repeated),
              s.frameTimes[static_cast<std::size_t>(c.repeated)]);
    if (c.frames != frameRange(0, 5)) {
      EXPECT_EQ(times.at(c.repeated + 1), c.repeatTime);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatedFrame,
    ::testing::Values(
        RepeatCase{"SameTime", false, 1, 1.0, frameRange(0, 5)},
        RepeatCase{"OneEpsilonAway", false, 1, std::nextafter(1.0, 2.0),
                   frameRange(0, 5)},
        RepeatCase{"TwoEpsilonsAway",
                   false,
                   2,
                   std::nextafter(2.0, 3.0),
                   {0, 1, 2, 2, 3, 4}},
        RepeatCase{"NearZero", false, 0, 1e-16, frameRange(0, 5)},
        RepeatCase{
            "BeyondToleranceNearZero", false, 0, 3e-16, {0, 0, 1, 2, 3, 4}},
        RepeatCase{"ByFramesNeverStale", true, 1, 1.0, {0, 1, 1, 2, 3, 4}}),
    [](const ::testing::TestParamInfo<RepeatCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(ReaderTest, ThreeFramesLandOneAfterAnother) {
  const Script s = zedx::fake::makeScript(320, 240, 5);
  const auto reader = open(s);
  Destination memory(s, 3);
  ASSERT_EQ(memory.frameBytes(), 3u * 320 * 240);
  EXPECT_EQ(reader->readFrames(1, 3, memory.data()), 3);
  EXPECT_EQ(memory.slots(),
            (std::vector<std::int64_t>{1, 2, 3, Destination::kUntouched}));
  EXPECT_EQ(DXFileReaderProbe::destination(*reader), nullptr);
  EXPECT_EQ(DXFileReaderProbe::frameCounter(*reader), 0);
}

// Pictures the graph shares as planar RGB are numbered, dropped when stale
// and written exactly as captured frames are: the same frames in the same
// places, nothing written outside the range, a repeat of a recorded time
// dropped.
TEST_F(ReaderTest, SharedPicturesLandAsFramesDo) {
  Script s = zedx::fake::makeScript(6, 4, 10, 1.0, false);
  s.sharePlanes = true;
  s.repeatWithTime[2] = s.frameTimes[2];
  const auto reader = open(s);
  readAndCheck(*reader, s, 1, 3, {1, 2, 3});
  readAndCheck(*reader, s, 0, 5, frameRange(0, 5));
  EXPECT_EQ(DXFileReaderProbe::destination(*reader), nullptr);
  EXPECT_EQ(DXFileReaderProbe::frameCounter(*reader), 0);
}

// Independent of the code under test: the conversion in floating point.
std::uint8_t toRgb(double scaled) {
  const double value = std::floor(scaled / 256.0);
  return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

TEST_F(ReaderTest, YCbCrFramesArriveAsRgb) {
  Script s = zedx::fake::makeScript(7, 3, 4);
  s.renderStatus[0] = E_FAIL;
  s.pixels = [](std::int64_t frame, int x, int y, int channel) {
    switch (channel) {
      case 0:
        return static_cast<std::uint8_t>(16 +
                                         (frame * 50 + x * 9 + y * 31) % 220);
      case 1:
        return static_cast<std::uint8_t>((frame * 13 + x * 37) % 256);
      default:
        return static_cast<std::uint8_t>((frame * 29 + y * 71 + x) % 256);
    }
  };
  const auto reader = open(s);
  const std::size_t plane = 7 * 3;
  Destination memory(s, 2);
  EXPECT_EQ(reader->readFrames(2, 3, memory.data()), 2);
  for (std::size_t slot = 0; slot < 2; ++slot) {
    const std::vector<std::uint8_t> ycbcr =
        zedx::fake::planarPicture(s, static_cast<std::int64_t>(slot) + 2);
    const std::uint8_t* rgb = memory.slot(slot);
    for (std::size_t i = 0; i < plane; ++i) {
      const double c = 298.0 * ycbcr[i] - 4768.0;
      const double cb = ycbcr[plane + i];
      const double cr = ycbcr[2 * plane + i];
      ASSERT_EQ(rgb[i], toRgb(409.0 * cr + c - 52224.0)) << slot << ":" << i;
      ASSERT_EQ(rgb[plane + i], toRgb(c - 100.0 * cb - 208.0 * cr + 39552.0))
          << slot << ":" << i;
      ASSERT_EQ(rgb[2 * plane + i], toRgb(516.0 * cb + c - 65920.0))
          << slot << ":" << i;
    }
  }
  EXPECT_EQ(memory.slots().back(), Destination::kUntouched);
}

TEST_F(ReaderTest, VideoBlackInYCbCrIsRgbBlack) {
  Script s = zedx::fake::makeScript(8, 2, 2);
  s.renderStatus[0] = E_FAIL;
  s.pixels = [](std::int64_t, int, int, int channel) {
    return static_cast<std::uint8_t>(channel == 0 ? 16 : 128);
  };
  const auto reader = open(s);
  std::vector<std::uint8_t> memory(3 * 8 * 2, kSentinel);
  EXPECT_EQ(reader->readFrames(0, 0, memory.data()), 1);
  EXPECT_EQ(memory, std::vector<std::uint8_t>(3 * 8 * 2, 0));
}

}  // namespace
}  // namespace qf_test::plugin
