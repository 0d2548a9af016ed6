// Helpers for tests that drive a reader against the fake graph.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/frame_index.h"
#include "engine/media_request_controller.h"
#include "engine/time_key_less.h"
#include "fakes/fake_graph.h"
#include "reader/dx_file_reader.h"

namespace quarryflow {

// The reader's per-call state, which no public operation shows.
class DXFileReaderProbe {
 public:
  static const std::uint8_t* destination(const DXFileReader& reader) {
    return reader.destination;
  }
  static std::int64_t frameCounter(const DXFileReader& reader) {
    return reader.frameCounter;
  }
  static bool seekByFrames(const DXFileReader& reader) {
    return reader.seekByFrames;
  }
  static const DXVideoCallback* videoCallback(const DXFileReader& reader) {
    return reader.videoCallback.get();
  }
  static const DXAudioCallback* audioCallback(const DXFileReader& reader) {
    return reader.audioCallback.get();
  }
  static std::size_t queuedEvents(const DXFileReader& reader) {
    return reader.eventQueue->size();
  }
  static const MediaRequestController<FrameNumber>& controller(
      const DXFileReader& reader) {
    return *reader.requestController;
  }
  static const std::map<FrameNumber, double>& frameTimes(
      const DXFileReader& reader) {
    return reader.frameTimes;
  }
  static const TimeFrameMap& timeFrames(const DXFileReader& reader) {
    return reader.timeFrames;
  }
};

}  // namespace quarryflow

namespace qf_test::plugin {

using quarryflow::DXFileReader;
using quarryflow::DXFileReaderProbe;
using quarryflow::FrameNumber;
using zedx::fake::Script;

inline constexpr std::uint8_t kSentinel = 0xA5;

// Keeps the host kit's process-wide test state neutral around each test and
// checks that no streaming thread outlives it.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A reader over a fake graph that follows script.
  std::unique_ptr<DXFileReader> open(const Script& script);
};

// Waits of 10.0 s pass after 10.0 * scale s, until the test ends.
void scaleTimeouts(double scale);

// Caller memory for a number of frames plus one frame of guard, all
// pre-filled with kSentinel, so that a stray write shows.
class Destination {
 public:
  Destination(const Script& script, std::int64_t frames);

  std::uint8_t* data() { return bytes.data(); }
  std::size_t frameBytes() const { return frameSize; }
  // What each slot holds: the number of the scripted frame whose picture it
  // is, kUntouched when it is all sentinel, kOther otherwise. Covers every
  // slot, the guard included.
  std::vector<std::int64_t> slots() const;
  const std::uint8_t* slot(std::size_t index) const {
    return bytes.data() + index * frameSize;
  }

  static constexpr std::int64_t kUntouched = -1;
  static constexpr std::int64_t kOther = -2;

 private:
  const Script& script;
  std::size_t frameSize;
  std::size_t count;
  std::vector<std::uint8_t> bytes;
};

// first..last, inclusive.
std::vector<std::int64_t> frameRange(std::int64_t first, std::int64_t last);
// frames, then kUntouched for every remaining slot (guard included).
std::vector<std::int64_t> expectedSlots(std::vector<std::int64_t> frames,
                                        std::size_t slotCount);

// Reads first..last into fresh memory sized for the range and checks the
// result count and every slot against frames. Returns the log entries made
// by the read.
std::vector<std::string> readAndCheck(DXFileReader& reader,
                                      const Script& script, std::int64_t first,
                                      std::int64_t last,
                                      const std::vector<std::int64_t>& frames);

// The log entries up to the end of the first run (its first "stop" after
// "start"). A free-running graph may hand over the whole file before the
// host first looks, and the run then also rewinds after it; what comes
// before is certain.
std::vector<std::string> upToRunEnd(const std::vector<std::string>& calls);

// The log entries after the last "start" (the end of the last run).
std::vector<std::string> afterLastStart(const std::vector<std::string>& calls);

}  // namespace qf_test::plugin
