// Destroying a reader in every state a host call can leave it in. Under
// AddressSanitizer nothing may leak, under ThreadSanitizer nothing race.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "korvbridge/kv_general_exception.h"
#include "reader_support.h"

namespace qf_test::plugin {
namespace {

using Strings = std::vector<std::string>;

// Puts a reader into one of several states, destroys it, and checks what the fake graph saw. Each
// table row carries a prepare function that drives the open reader into its state, through
// readSome or a count. The parameterised test then clears the fake's log, so that only the calls
// of the destruction remain to be compared. A second test deletes readers through base class
// pointers instead. The log is shared by all readers, so it has to be cleared before the step
// under test.
struct StateCase {
  const char* name;
  bool framesStated;
  std::function<void(DXFileReader&, const Script&)> prepare;
};

// Table rows show by name in test output.
void PrintTo(const StateCase& row, std::ostream* out) { *out << row.name; }

// Errors the host would see are swallowed, because a failed read is one of the wanted states. The
// destination lives only for this call, so the reader outlives the memory it was given.
void readSome(DXFileReader& reader, const Script& script, std::int64_t first,
              std::int64_t last) {
  Destination memory(script, last - first + 1);
  try {
    reader.readFrames(first, last, memory.data());
  } catch (const korvbridge::KvGeneralException&) {
  }
}

class Destruction : public ReaderTest,
                    public ::testing::WithParamInterface<StateCase> {};

TEST_P(Destruction, ResetsTheGraphFirstAndReleasesEverything) {
  const StateCase& c = GetParam();
  Script s = zedx::fake::makeScript(6, 4, 30, 25.0, c.framesStated);
  s.aheadOnStop = 2;
  s.stallAfter[1] = 3;  // the second run goes silent
  auto reader = open(s);
  c.prepare(*reader, s);
  // Two frames are scripted to come when a graph stops; comparing this count afterwards shows that
  // destruction lets none through.
  const std::size_t handed = zedx::fake::handedOver().size();
  zedx::fake::clearLog();
  reader.reset();
  EXPECT_EQ(zedx::fake::log(), (Strings{"reset", "destroyed"}));
  EXPECT_EQ(zedx::fake::handedOver().size(), handed);
}

INSTANTIATE_TEST_SUITE_P(
    States, Destruction,
    ::testing::Values(
        StateCase{"NeverRead", true, [](DXFileReader&, const Script&) {}},
        StateCase{
            "AfterACompleteRead", true,
            [](DXFileReader& r, const Script& s) { readSome(r, s, 3, 7); }},
        StateCase{
            "AfterEndOfStream", true,
            [](DXFileReader& r, const Script& s) { readSome(r, s, 25, 40); }},
        StateCase{"AfterAFailedReadWithEventsQueued", true,
                  [](DXFileReader& r, const Script& s) {
                    // This read uses up the first run, so the next one is the second run, which
                    // stalls after three frames. Its wait is shortened to fail quickly, and the
                    // two frames handed over while stopping stay queued.
                    readSome(r, s, 0, 2);
                    scaleTimeouts(0.01);
                    readSome(r, s, 10, 20);
                    EXPECT_EQ(DXFileReaderProbe::queuedEvents(r), 2u);
                  }},
        StateCase{"AfterACount", false,
                  [](DXFileReader& r, const Script&) {
                    EXPECT_EQ(r.countFrames(), 30);
                  }},
        StateCase{"AfterAFailedCountWithEventsQueued", false,
                  [](DXFileReader& r, const Script& s) {
                    readSome(r, s, 0, 2);
                    scaleTimeouts(0.01);
                    EXPECT_THROW(r.countFrames(),
                                 korvbridge::KvGeneralException);
                    EXPECT_EQ(DXFileReaderProbe::queuedEvents(r), 2u);
                  }}),
    [](const ::testing::TestParamInfo<StateCase>& info) {
      return std::string(info.param.name);
    });

// Each of the reader's three interfaces destroys the whole reader.
TEST_F(ReaderTest, DestroyedThroughEachInterface) {
  const Script s = zedx::fake::makeScript(6, 4, 10);
  zedx::fake::setScript(s);
  for (int through = 0; through < 3; ++through) {
    zedx::fake::clearLog();
    auto* reader = new DXFileReader("clip.avi", true);
    readSome(*reader, s, 0, 1);
    if (through == 0) {
      // The cast may shift the pointer, so the delete relies on the interface's virtual destructor
      // to reach the whole object.
      delete static_cast<lumbrixcore::IFileReader*>(reader);
    } else if (through == 1) {
      delete static_cast<quarryflow::IVideoFrameProcessor*>(reader);
    } else {
      delete static_cast<quarryflow::IAudioBufferProcessor*>(reader);
    }
    const Strings calls = zedx::fake::log();
    // Opening and reading have logged calls too, so only the last two are compared; with fewer
    // than two, the iterator arithmetic below would be undefined.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(Strings(calls.end() - 2, calls.end()),
              (Strings{"reset", "destroyed"}));
  }
}

}  // namespace
}  // namespace qf_test::plugin
