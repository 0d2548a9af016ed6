// One run of the graph: how it ends, and that every way out stops the graph
// and puts the per-call state back.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvbridge/kv_general_exception.h"
#include "korvobjsys/wait.h"
#include "reader_support.h"
#include "zedx/exceptions.h"

namespace qf_test::plugin {
namespace {

using korvbridge::KvGeneralException;
using Strings = std::vector<std::string>;
using zedx::fake::positionInFramesCall;

// Holds copies of both texts, so a test can compare them after the exception object is gone.
struct Raised {
  std::string identifier;
  std::string message;
};

// The host error that reading first..last raises.
Raised readError(DXFileReader& reader, std::int64_t first, std::int64_t last,
                 Destination& memory) {
  // Only the host error type is caught here. An exception of another type passes through to the
  // test, so it can't be mistaken for the expected error.
  try {
    reader.readFrames(first, last, memory.data());
  } catch (const KvGeneralException& error) {
    return {error.getIdentifier(), error.getMessage()};
  }
  // The failure is recorded without ending the test. The caller then gets two empty strings, so
  // its own checks of identifier and message fail as well.
  ADD_FAILURE() << "the read succeeded";
  return {};
}

// The destination points into memory owned by the caller, so a pointer kept after the call would
// dangle once the Destination is gone. The check holds for failed reads just as for finished ones.
void expectIdle(const DXFileReader& reader) {
  EXPECT_EQ(DXFileReaderProbe::destination(reader), nullptr);
  EXPECT_EQ(DXFileReaderProbe::frameCounter(reader), 0);
  EXPECT_EQ(zedx::fake::runningThreads(), 0);
}

using GraphRun = ReaderTest;

TEST_F(GraphRun, SilenceEndsTheReadWithTheTimeOut) {
  for (const bool framesStated : {true, false}) {
    Script s = zedx::fake::makeScript(6, 4, 50, 25.0, framesStated);
    // The first run goes silent once four frames, 0 to 3, are out, although the read asks for ten.
    s.stallAfter[0] = 4;
    const auto reader = open(s);
    constexpr double kScale = 0.05;
    scaleTimeouts(kScale);
    Destination memory(s, 10);
    // Taken after open, so that time spent opening can't hide a wait that ended too early. The
    // wait of 10.0 s shrinks to 10.0 * 0.05 = 0.5 s, and only this lower bound is checked, so a
    // slow machine doesn't fail the test.
    const auto before = std::chrono::steady_clock::now();
    const Raised error = readError(*reader, 0, 9, memory);
    const std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - before;
    EXPECT_EQ(error.identifier, "ZORBEL:read:readTimedOut");
    EXPECT_EQ(error.message, "ZORBEL:read:readTimedOut");
    EXPECT_GE(elapsed.count(), 10.0 * kScale);
    // Stopped by the run's handler; not rewound.
    EXPECT_EQ(afterLastStart(zedx::fake::log()), Strings{"stop"});
    // What was written before the silence stays.
    EXPECT_EQ(memory.slots(),
              expectedSlots(frameRange(0, 3), memory.slots().size()));
    expectIdle(*reader);
  }
}

TEST_F(GraphRun, UserInterruptCancelsTheRead) {
  Script s = zedx::fake::makeScript(6, 4, 50);
  s.interruptAfter[0] = 2;
  const auto reader = open(s);
  Destination memory(s, 10);
  const Raised error = readError(*reader, 0, 9, memory);
  EXPECT_EQ(error.identifier, "ZORBEL:read:readCancelled");
  EXPECT_EQ(error.message, "Read was canceled by the user.");
  EXPECT_EQ(afterLastStart(zedx::fake::log()), Strings{"stop"});
  expectIdle(*reader);

  // The interrupt belongs to the process, not to the reader, so it is cleared before the next
  // read. That read then shows that a cancelled reader can be used again.
  korvobjsys::fcns::clearUserInterrupt();
  readAndCheck(*reader, s, 3, 5, frameRange(3, 5));
}

// The message is an owning string because one row builds it at run time from the status text; the
// name is a plain literal.
struct StartCase {
  const char* name;
  HRESULT status;
  std::string message;
};

// Table rows show by name in test output.
void PrintTo(const StartCase& row, std::ostream* out) { *out << row.name; }

// ReaderTest already derives from the gtest Test class, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class StartFailure : public ReaderTest,
                     public ::testing::WithParamInterface<StartCase> {};

// The handler stops the graph once; nothing runs after it.
TEST_P(StartFailure, ReadFailsAndTheGraphIsStoppedOnce) {
  const StartCase& c = GetParam();
  Script s = zedx::fake::makeScript(6, 4, 50);
  s.startStatusAt[0] = c.status;
  const auto reader = open(s);
  // Drops what opening the reader logged, so that the exact comparison below sees this read alone.
  zedx::fake::clearLog();
  Destination memory(s, 5);
  const Raised error = readError(*reader, 0, 4, memory);
  EXPECT_EQ(error.identifier, "ZORBEL:read:readFailed");
  EXPECT_EQ(error.message, c.message);
  // The first stop precedes positioning at frame 0; the last one is the handler's answer to the
  // failed start.
  EXPECT_EQ(zedx::fake::log(),
            (Strings{"stop", positionInFramesCall(0), "start", "stop"}));
  expectIdle(*reader);
  readAndCheck(*reader, s, 0, 4, frameRange(0, 4));
}

// Both rows raise the same identifier and differ in the text: a general failure carries the status
// description in parentheses, while VFW_E_NOT_FOUND has a fixed sentence of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailure,
    ::testing::Values(
        StartCase{"Failure", E_FAIL,
                  "The file could not be read. (" +
                      zedx::describeStatus(E_FAIL) + ")"},
        StartCase{"FileGone", VFW_E_NOT_FOUND,
                  "The file could not be read. The video file referred to by "
                  "lumbrix may have been moved or renamed."}),
    [](const ::testing::TestParamInfo<StartCase>& info) {
      // The result becomes the end of the test's name, so row names must be unique and hold only
      // letters, digits and underscores.
      return std::string(info.param.name);
    });

TEST_F(GraphRun, StopFailingBeforePositioningIsASeekFailure) {
  Script s = zedx::fake::makeScript(6, 4, 50);
  s.stopStatusAt[0] = E_FAIL;
  const auto reader = open(s);
  zedx::fake::clearLog();
  Destination memory(s, 5);
  const Raised error = readError(*reader, 10, 14, memory);
  EXPECT_EQ(error.identifier, "ZORBEL:read:seekFailed");
  EXPECT_EQ(error.message,
            "Could not seek to frame.  Frame accurate seeking is not "
            "supported for this file on the current platform. (" +
                zedx::describeStatus(E_FAIL) + ")");
  // The read ends at its first step: no positioning, no start and no second stop follow.
  EXPECT_EQ(zedx::fake::log(), Strings{"stop"});
  const auto& controller = DXFileReaderProbe::controller(*reader);
  // The new controller stood at frame 0, and setting the range at its own current frame left it
  // Pending at 0 - 1 = -1. A controller moved towards frame 10 would show another number.
  EXPECT_EQ(controller.getState(), quarryflow::RequestState::Pending);
  EXPECT_EQ(controller.getCurrentFrame(), -1);
  expectIdle(*reader);
}

// A stop failing at the end of a run is not reported.
TEST_F(GraphRun, StopFailingAfterTheRunIsIgnored) {
  Script s = zedx::fake::makeScript(6, 4, 50);
  // Index 0 is the stop before positioning, so index 1 is the one that ends the run.
  s.stopStatusAt[1] = E_FAIL;
  const auto reader = open(s);
  readAndCheck(*reader, s, 0, 4, frameRange(0, 4));
}

// A reader whose frame processor fails on its n-th frame.
class FailingReader : public DXFileReader {
 public:
  explicit FailingReader(int failAt)
      : DXFileReader("clip.avi", true), failAt(failAt) {}
  void processFrame(double sampleTime, korvimframe::IFrame* frame) override {
    // The count goes up before the base class sees the frame, and the throw skips the base call.
    // With failAt 3, frames 0 and 1 are written and frame 2 never reaches the memory.
    if (++frames == failAt) {
      throw std::runtime_error("processor failed");
    }
    DXFileReader::processFrame(sampleTime, frame);
  }
  int failAt;
  int frames = 0;
};

TEST_F(GraphRun, ProcessorExceptionGoesOnUnchanged) {
  for (const bool framesStated : {true, false}) {
    Script s = zedx::fake::makeScript(6, 4, 50, 25.0, framesStated);
    s.aheadOnStop = 2;
    // This reader is built directly because open creates a plain DXFileReader, so the script has
    // to be set here before the constructor runs.
    zedx::fake::setScript(s);
    FailingReader reader(3);
    Destination memory(s, 10);
    try {
      reader.readFrames(0, 9, memory.data());
      ADD_FAILURE() << "the read succeeded";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "processor failed");
    }
    EXPECT_EQ(afterLastStart(zedx::fake::log()), Strings{"stop"});
    EXPECT_EQ(memory.slots(),
              expectedSlots(frameRange(0, 1), memory.slots().size()));
    expectIdle(reader);
    // The count only rises, so it never equals -1 and the same reader can finish a second read.
    reader.failAt = -1;
    readAndCheck(reader, s, 20, 22, frameRange(20, 22));
  }
}

}  // namespace
}  // namespace qf_test::plugin
