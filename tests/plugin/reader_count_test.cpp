// Counting the frames of a file that does not state their number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvbridge/kv_general_exception.h"
#include "korvobjsys/wait.h"
#include "reader_support.h"

namespace qf_test::plugin {
namespace {

using korvbridge::KvGeneralException;
using Strings = std::vector<std::string>;
using zedx::fake::positionInSecondsCall;

using Counting = ReaderTest;

void expectCountOff(const DXFileReader& reader) {
  EXPECT_FALSE(DXFileReaderProbe::videoCallback(reader)->isCountOnly());
  EXPECT_EQ(DXFileReaderProbe::frameCounter(reader), 0);
  EXPECT_EQ(zedx::fake::runningThreads(), 0);
}

TEST_F(Counting, StatedCountNeedsNoRun) {
  const auto reader = open(zedx::fake::makeScript(6, 4, 30));
  zedx::fake::clearLog();
  EXPECT_EQ(reader->countFrames(), 30);
  EXPECT_TRUE(zedx::fake::log().empty());
  EXPECT_TRUE(DXFileReaderProbe::frameTimes(*reader).empty());
}

class UnknownCount : public ReaderTest,
                     public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Pacings, UnknownCount, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Lockstep" : "Free";
                         });

// One pass over the whole file, which also records every frame's time.
TEST_P(UnknownCount, PlaysOnceAndIsStored) {
  Script s = zedx::fake::makeScript(6, 4, 37, 25.0, false);
  s.lockstep = GetParam();
  s.aheadOnStop = 2;
  const auto reader = open(s);
  zedx::fake::clearLog();
  EXPECT_EQ(reader->countFrames(), 37);
  EXPECT_EQ(reader->getNumFrames(), 37);
  EXPECT_EQ(zedx::fake::log(), (Strings{positionInSecondsCall(0.0), "start",
                                        "stop", positionInSecondsCall(0.0)}));
  const auto& times = DXFileReaderProbe::frameTimes(*reader);
  ASSERT_EQ(times.size(), 37u);
  for (std::int64_t frame = 0; frame < 37; ++frame) {
    EXPECT_EQ(times.at(frame), s.frameTimes[static_cast<std::size_t>(frame)]);
  }
  EXPECT_EQ(DXFileReaderProbe::timeFrames(*reader).size(), 37u);
  expectCountOff(*reader);

  zedx::fake::clearLog();
  EXPECT_EQ(reader->countFrames(), 37);
  EXPECT_TRUE(zedx::fake::log().empty());
}

// After a count every read can go to its first frame by time.
TEST_P(UnknownCount, ReadsAfterACountPositionByRecordedTime) {
  const auto certain = [](const Strings& calls) {
    return GetParam() ? calls : upToRunEnd(calls);
  };
  Script s = zedx::fake::makeScript(6, 4, 37, 25.0, false);
  s.lockstep = GetParam();
  const auto reader = open(s);
  ASSERT_EQ(reader->countFrames(), 37);
  EXPECT_EQ(certain(readAndCheck(*reader, s, 0, 4, frameRange(0, 4))),
            (Strings{"stop", positionInSecondsCall(0.0), "start", "stop"}));
  EXPECT_TRUE(DXFileReaderProbe::timeFrames(*reader).empty());
  EXPECT_EQ(certain(readAndCheck(*reader, s, 20, 24, frameRange(20, 24))),
            (Strings{"stop", positionInSecondsCall(s.frameTimes[20]), "start",
                     "stop"}));
}

TEST_F(Counting, FrameDeliveredTwiceCountsTwice) {
  Script s = zedx::fake::makeScript(6, 4, 20, 25.0, false);
  s.repeatWithTime[7] = s.frameTimes[7];
  const auto reader = open(s);
  EXPECT_EQ(reader->countFrames(), 21);
}

// A graph may start a little before the time it is given; the frames it
// repeats are known from the count and dropped.
TEST_F(Counting, EarlierFramesAfterAPositionAreDroppedAsStale) {
  Script s = zedx::fake::makeScript(6, 4, 30, 25.0, false);
  s.earlierOnTimeSeek = 3;
  const auto reader = open(s);
  ASSERT_EQ(reader->countFrames(), 30);
  readAndCheck(*reader, s, 10, 14, frameRange(10, 14));
}

// A frame that a later run stamps otherwise is recorded again at its new
// time: the read delivers it, and later positions use that time.
TEST_F(Counting, AFrameStampedAgainIsRecordedAtItsNewTime) {
  Script s = zedx::fake::makeScript(6, 4, 30, 25.0, false);
  s.timeShiftInRun[1] = 0.5;
  const auto reader = open(s);
  ASSERT_EQ(reader->countFrames(), 30);
  readAndCheck(*reader, s, 10, 14, frameRange(10, 14));
  EXPECT_EQ(DXFileReaderProbe::frameTimes(*reader).at(12),
            s.frameTimes[12] + 0.5);
}

// A later run that ends before the count's last frame cannot deliver what
// the count promised: the read says so instead of returning short.
TEST_F(Counting, ReadEndingBeforeTheCountIsRefused) {
  Script s = zedx::fake::makeScript(6, 4, 30, 25.0, false);
  s.endAfterInRun[1] = 20;
  const auto reader = open(s);
  ASSERT_EQ(reader->countFrames(), 30);
  Destination memory(s, 30);
  try {
    reader->readFrames(0, 29, memory.data());
    ADD_FAILURE() << "the read succeeded";
  } catch (const KvGeneralException& error) {
    EXPECT_STREQ(error.getIdentifier(), "ZORBEL:read:readFailed");
    EXPECT_STREQ(error.getMessage(),
                 "The file could not be read. (The video ended before frame "
                 "20, though it was counted to hold 30 frames: its time "
                 "stamps or index are damaged.)");
  }
  EXPECT_EQ(memory.slots(), expectedSlots(frameRange(0, 19), 31));
  // Past the count, a short read is no error.
  readAndCheck(*reader, s, 28, 35, frameRange(28, 29));
}

struct FailureCase {
  const char* name;
  const char* identifier;
};

TEST_F(Counting, FailedCountLeavesTheNumberUnknown) {
  const FailureCase cases[] = {{"TimeOut", "ZORBEL:read:readTimedOut"},
                               {"Cancel", "ZORBEL:read:readCancelled"},
                               {"StartFails", "ZORBEL:read:readFailed"}};
  for (const FailureCase& c : cases) {
    Script s = zedx::fake::makeScript(6, 4, 25, 25.0, false);
    s.aheadOnStop = 2;
    const std::string name = c.name;
    if (name == "TimeOut") {
      s.stallAfter[0] = 5;
      scaleTimeouts(0.05);
    } else if (name == "Cancel") {
      s.interruptAfter[0] = 5;
    } else {
      s.startStatusAt[0] = E_FAIL;
    }
    const auto reader = open(s);
    try {
      reader->countFrames();
      ADD_FAILURE() << name << ": the count succeeded";
    } catch (const KvGeneralException& error) {
      EXPECT_STREQ(error.getIdentifier(), c.identifier) << name;
    }
    EXPECT_EQ(reader->getNumFrames(), -1) << name;
    EXPECT_EQ(afterLastStart(zedx::fake::log()), Strings{"stop"}) << name;
    expectCountOff(*reader);
    scaleTimeouts(1.0);
    korvobjsys::fcns::clearUserInterrupt();

    // The next read captures frames again, and the next count starts over.
    readAndCheck(*reader, s, 2, 6, frameRange(2, 6));
    EXPECT_EQ(reader->countFrames(), 25) << name;
  }
}

}  // namespace
}  // namespace qf_test::plugin
