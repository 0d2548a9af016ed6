/*
 * Turns a read from an IFileReader into a GoogleTest result that says which frames are wrong. Both
 * read checks go through deliverChecked, which compares the picture size and reads into memory
 * filled with a sentinel byte, and then through inspect, which compares the frames written with
 * the sample's spec and the rest of the memory with the sentinel. readAndCheck also demands the
 * exact number of frames, while readWithoutCount accepts a short read and passes the number on.
 * Findings gather in one stream that becomes the failure message.
 */
#include "frame_checks.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

namespace qf_test::e2e {

namespace {

constexpr std::uint8_t kSentinel = 0x5A;
// Mismatching frames listed in one failure; the rest are only counted.
constexpr int kListedMismatches = 8;

// The result of one readFrames call. returned is the reader's own claim and stays 0 when the call
// raised; memory holds room + 1 slots of frameBytes each.
struct Delivery {
  std::int64_t returned = 0;
  std::optional<HostError> error;
  std::vector<std::uint8_t> memory;
  std::size_t frameBytes = 0;
  std::int64_t room = 0;  // frames the caller asked for
};

// Memory for first..last plus one frame beyond, all sentinel.
Delivery deliver(lumbrixcore::IFileReader& reader, std::int64_t first,
                 std::int64_t last) {
  Delivery d;
  // Three bytes per pixel, multiplied as std::size_t from the start: a 160x120 picture takes
  // 57,600 bytes.
  d.frameBytes = std::size_t{3} * reader.getWidth() * reader.getHeight();
  // A reversed range such as 5 to 3 gives a room of 0. The memory still has its one extra slot
  // then, so the reader gets a valid pointer and a stray write shows.
  d.room = std::max<std::int64_t>(last - first + 1, 0);
  d.memory.assign(d.frameBytes * static_cast<std::size_t>(d.room + 1),
                  kSentinel);
  d.error = hostErrorOf(
      [&] { d.returned = reader.readFrames(first, last, d.memory.data()); });
  return d;
}

bool allSentinel(const std::uint8_t* data, std::size_t size) {
  return std::all_of(data, data + size,
                     [](std::uint8_t b) { return b == kSentinel; });
}

// Checks the frames written and the untouched rest; appends findings to out
// and returns how many there were.
// Frames numbered lenientFrom or above are not held to their index.
int inspect(const Delivery& d, const Sample& sample, std::int64_t first,
            const ReadCheck& check, std::int64_t lenientFrom,
            std::ostringstream& out) {
  const int width = sample.spec.width;
  const int height = sample.spec.height;
  // The reader's claim is clamped before it is used to index memory: if 5 frames were asked for
  // and 9 reported, 5 are inspected. Judging the number itself is left to the callers.
  const std::int64_t written = std::clamp<std::int64_t>(d.returned, 0, d.room);
  int findings = 0;
  // Counts every finding but prints just the first kListedMismatches, so the returned number is
  // the full one.
  auto note = [&](const std::string& line) {
    if (findings++ < kListedMismatches) out << "\n  " << line;
  };
  for (std::int64_t i = 0; i < written; ++i) {
    const std::uint8_t* frame =
        d.memory.data() + static_cast<std::size_t>(i) * d.frameBytes;
    // Frames below 0 do not exist; what a range holds from 0 on comes
    // first.
    const std::int64_t number = std::max<std::int64_t>(first, 0) + i;
    // With first = -2, slot 0 is held to frame 0; with first = 5, to frame 5.
    const std::int64_t want = expectedIndex(sample.spec, number);
    const std::int64_t got = readFrameIndex(frame, width, height);
    std::ostringstream where;
    where << sample.name << ": frame " << number << ": ";
    // A lenient frame may show another index, but the colour check below still applies to it.
    if (got != want && number < lenientFrom) {
      note(where.str() + "expected index " + std::to_string(want) + ", read " +
           std::to_string(got));
    }
    if (check.colour &&
        !colourAreaMatches(frame, width, height, check.tolerance)) {
      note(where.str() + "colour area is not within " +
           std::to_string(check.tolerance) + " of the colour written");
    }
  }
  // The loop includes slot d.room, the extra one past the request. With 5 frames asked for and 3
  // reported, slots 3, 4 and 5 must be untouched.
  for (std::int64_t slot = written; slot <= d.room; ++slot) {
    if (!allSentinel(
            d.memory.data() + static_cast<std::size_t>(slot) * d.frameBytes,
            d.frameBytes)) {
      note(sample.name + ": frame slot " + std::to_string(slot) +
           " (after the " + std::to_string(written) +
           " frames reported) was written to");
    }
  }
  if (findings > kListedMismatches) {
    out << "\n  ... and " << findings - kListedMismatches << " more";
  }
  return findings;
}

bool sizeMatches(const lumbrixcore::IFileReader& reader, const Sample& sample,
                 std::ostringstream& out) {
  if (static_cast<int>(reader.getWidth()) == sample.spec.width &&
      static_cast<int>(reader.getHeight()) == sample.spec.height) {
    return true;
  }
  out << sample.name << ": reader reports " << reader.getWidth() << "x"
      << reader.getHeight() << ", file is " << sample.spec.width << "x"
      << sample.spec.height;
  return false;
}

// The read itself: heads out with the call, and fails when the reader's size
// is not the file's or the read raised.
testing::AssertionResult deliverChecked(lumbrixcore::IFileReader& reader,
                                        const Sample& sample,
                                        std::int64_t first, std::int64_t last,
                                        std::ostringstream& out, Delivery& d) {
  out << "readFrames(" << first << ", " << last << ") on " << sample.name
      << " (" << sample.path << "):";
  // deliver sizes the memory by the reader's width and height, while inspect walks it by those of
  // the spec. The two must agree before any frame is looked at.
  if (!sizeMatches(reader, sample, out)) {
    return testing::AssertionFailure() << out.str();
  }
  d = deliver(reader, first, last);
  // Tests of cut files search this message for "raised" followed by the error identifier, so a
  // change of wording here breaks them.
  if (d.error) {
    return testing::AssertionFailure()
           << out.str() << " raised " << describe(*d.error);
  }
  return testing::AssertionSuccess();
}

}  // namespace

testing::AssertionResult openReader(
    lumbrixplugin::IControl& control, const std::string& path,
    std::unique_ptr<lumbrixcore::IFileReader>& reader) {
  try {
    // The caller's pointer takes ownership of the new reader. If createReader throws, reset is not
    // reached and the pointer keeps its earlier value.
    reader.reset(control.createReader(korvutil::KvString(path)));
  } catch (const korvbridge::KvGeneralException& e) {
    return testing::AssertionFailure()
           << "createReader(" << path << ") raised " << e.getIdentifier()
           << ": " << e.getMessage();
  } catch (const std::exception& e) {
    return testing::AssertionFailure()
           << "createReader(" << path
           << ") threw a non-host exception: " << e.what();
  }
  if (reader == nullptr) {
    return testing::AssertionFailure()
           << "createReader(" << path << ") returned null";
  }
  return testing::AssertionSuccess();
}

// Counts the frames of the inclusive range first..last that exist in a file of total frames. For a
// total of 60, -2..3 gives 4, 57..63 gives 3, and 70..74 ends up at 59 - 70 + 1 = -10, which
// becomes 0.
std::int64_t framesInside(std::int64_t first, std::int64_t last,
                          std::int64_t total) {
  const std::int64_t from = std::max<std::int64_t>(first, 0);
  const std::int64_t to = std::min(last, total - 1);
  return std::max<std::int64_t>(to - from + 1, 0);
}

testing::AssertionResult readAndCheck(lumbrixcore::IFileReader& reader,
                                      const Sample& sample, std::int64_t first,
                                      std::int64_t last,
                                      const ReadCheck& check) {
  std::ostringstream out;
  Delivery d;
  testing::AssertionResult read =
      deliverChecked(reader, sample, first, last, out, d);
  if (!read) return read;
  int findings = 0;
  const std::int64_t expected = framesInside(first, last, sample.spec.frames);
  // A wrong number is noted without stopping, so the message also lists what is wrong with the
  // frames themselves.
  if (d.returned != expected) {
    out << "\n  returned " << d.returned << " frames, expected " << expected;
    ++findings;
  }
  // The largest possible limit leaves no frame lenient: each one must show its expected index.
  findings += inspect(d, sample, first, check,
                      std::numeric_limits<std::int64_t>::max(), out);
  if (findings == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << out.str();
}

testing::AssertionResult readWithoutCount(lumbrixcore::IFileReader& reader,
                                          const Sample& sample,
                                          std::int64_t first, std::int64_t last,
                                          std::int64_t& delivered) {
  std::ostringstream out;
  Delivery d;
  // Cleared before the read, so a caller sees 0 rather than an old value when the read fails.
  delivered = 0;
  testing::AssertionResult read =
      deliverChecked(reader, sample, first, last, out, d);
  if (!read) return read;
  delivered = d.returned;
  int findings = 0;
  // Anything from 0 to the room is accepted, since a cut file may hold fewer frames than its spec
  // says.
  if (d.returned < 0 || d.returned > d.room) {
    out << "\n  returned " << d.returned << " frames for a room of " << d.room;
    ++findings;
  }
  // The last gop frames delivered are not held to their index. With first = 0, 30 frames returned
  // and a gop of 12 the limit is 18, so frames 0 to 17 must match and 18 to 29 may differ. A read
  // that returns no more than gop frames has no index enforced, but its colour check, if on, and
  // the sentinel check still count.
  findings += inspect(d, sample, first, ReadCheck{},
                      first + d.returned - sample.spec.gop, out);
  if (findings == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << out.str();
}

}  // namespace qf_test::e2e
