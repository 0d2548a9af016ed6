/*
 * Runs reads against the fake graph and turns the outcome into lists of frame numbers and log
 * entries that a test compares whole. A test opens a reader on a script and reads into a
 * Destination, whose slots are then matched against the scripted pictures. readAndCheck joins
 * these steps and returns the log entries the read added, which other helpers cut at "start" and
 * "stop". The timeout scale and the user interrupt outlive a single reader, so the fixture resets
 * them before and after each test.
 */
#include "reader_support.h"

#include <algorithm>

#include "korvobjsys/wait.h"

namespace qf_test::plugin {

void ReaderTest::SetUp() {
  korvobjsys::fcns::setTimeoutScaleForTesting(1.0);
  korvobjsys::fcns::clearUserInterrupt();
}

void ReaderTest::TearDown() {
  korvobjsys::fcns::setTimeoutScaleForTesting(1.0);
  korvobjsys::fcns::clearUserInterrupt();
  // A reader local to the test body is already destroyed here, so its threads must have ended too.
  EXPECT_EQ(zedx::fake::runningThreads(), 0);
}

std::unique_ptr<DXFileReader> ReaderTest::open(const Script& script) {
  zedx::fake::setScript(script);
  return std::make_unique<DXFileReader>("clip.avi", true);
}

void scaleTimeouts(double scale) {
  korvobjsys::fcns::setTimeoutScaleForTesting(scale);
}

// The sizes must be set before bytes, which multiplies them. A 6 by 4 picture takes 3 * 24 = 72
// bytes, so 10 frames plus the guard make 792. A negative count leaves just the guard. The script
// is held by reference and must outlive this object.
Destination::Destination(const Script& script, std::int64_t frames)
    : script(script),
      frameSize(3 *
                static_cast<std::size_t>(script.videoInfo->getVideoWidth()) *
                static_cast<std::size_t>(script.videoInfo->getVideoHeight())),
      count(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)) + 1),
      bytes(frameSize * count, kSentinel) {}

std::vector<std::int64_t> Destination::slots() const {
  std::vector<std::int64_t> result;
  const auto frameCount = static_cast<std::int64_t>(script.frameTimes.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* begin = slot(i);
    const std::uint8_t* end = begin + frameSize;
    // Tested before the pictures, so a picture made wholly of sentinel bytes would count as
    // untouched.
    if (std::all_of(begin, end,
                    [](std::uint8_t b) { return b == kSentinel; })) {
      result.push_back(kUntouched);
      continue;
    }
    // Stays kOther for a partly written slot, since a match needs every byte. Of equal pictures,
    // the lowest number wins.
    std::int64_t found = kOther;
    for (std::int64_t frame = 0; frame < frameCount; ++frame) {
      const std::vector<std::uint8_t> picture =
          zedx::fake::planarPicture(script, frame);
      if (std::equal(begin, end, picture.begin(), picture.end())) {
        found = frame;
        break;
      }
    }
    result.push_back(found);
  }
  return result;
}

std::vector<std::int64_t> frameRange(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> frames;
  for (std::int64_t i = first; i <= last; ++i) {
    frames.push_back(i);
  }
  return frames;
}

std::vector<std::int64_t> expectedSlots(std::vector<std::int64_t> frames,
                                        std::size_t slotCount) {
  // Never shortens the list: expected frames beyond the slots stay and make the comparison fail.
  frames.resize(std::max(slotCount, frames.size()), Destination::kUntouched);
  return frames;
}

std::vector<std::string> readAndCheck(DXFileReader& reader,
                                      const Script& script, std::int64_t first,
                                      std::int64_t last,
                                      const std::vector<std::int64_t>& frames) {
  // The log keeps earlier entries, so its present length marks where this read begins.
  const std::size_t before = zedx::fake::log().size();
  Destination memory(script, last - first + 1);
  const std::int64_t written = reader.readFrames(first, last, memory.data());
  EXPECT_EQ(written, static_cast<std::int64_t>(frames.size()))
      << "read " << first << ".." << last;
  const std::vector<std::int64_t> slots = memory.slots();
  EXPECT_EQ(slots, expectedSlots(frames, slots.size()))
      << "read " << first << ".." << last;
  const std::vector<std::string> calls = zedx::fake::log();
  return {calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()};
}

std::vector<std::string> upToRunEnd(const std::vector<std::string>& calls) {
  const auto start = std::find(calls.begin(), calls.end(), "start");
  // Without a "start" this search begins at the end, and the whole list is returned.
  const auto stop = std::find(start, calls.end(), "stop");
  return {calls.begin(), stop == calls.end() ? stop : stop + 1};
}

std::vector<std::string> afterLastStart(const std::vector<std::string>& calls) {
  const auto last = std::find(calls.rbegin(), calls.rend(), "start");
  if (last == calls.rend()) {
    return {};
  }
  // The base of a reverse iterator is the element after the match, so "start" itself is left out.
  return {last.base(), calls.end()};
}

}  // namespace qf_test::plugin
