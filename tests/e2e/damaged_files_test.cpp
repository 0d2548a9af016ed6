// Files whose headers or time stamps lie: each row makes a file with the
// sample maker, damages it, and says what the reader must do. A header
// value the data contradicts is no length: the reader counts instead, or
// measures, and every frame it delivers is the right one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e_environment.h"
#include "frame_checks.h"
#include "tests/support/file_bytes.h"
#include "tools/samples/foreign_files.h"

namespace qf_test::e2e {
namespace {

using Bytes = std::string;

void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

void putLe64(Bytes& bytes, std::size_t at, std::uint64_t value) {
  putLe32(bytes, at, static_cast<std::uint32_t>(value));
  putLe32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

std::size_t find(const Bytes& bytes, const Bytes& what, std::size_t from = 0) {
  const std::size_t at = bytes.find(what, from);
  if (at == Bytes::npos) throw std::runtime_error("no " + what + " chunk");
  return at;
}

// The frame count an AVI states twice: the main header's dwTotalFrames and
// the video stream header's dwLength.
void stateAviFrames(const std::string& path, std::uint32_t frames) {
  Bytes bytes = readBytes(path);
  putLe32(bytes, find(bytes, "avih") + 8 + 16, frames);
  std::size_t strh = find(bytes, "strh");
  while (bytes.compare(strh + 8, 4, "vids") != 0) {
    strh = find(bytes, "strh", strh + 1);
  }
  putLe32(bytes, strh + 8 + 32, frames);
  writeBytes(path, bytes);
}

// ASF's file properties object states the play duration in 100 ns units.
void stateAsfPlayDuration(const std::string& path, std::uint64_t duration) {
  static const unsigned char kFileProperties[16] = {
      0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
      0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  Bytes bytes = readBytes(path);
  const std::size_t object =
      find(bytes, Bytes(reinterpret_cast<const char*>(kFileProperties), 16));
  putLe64(bytes, object + 16 + 8 + 16 + 8 + 8 + 8, duration);
  writeBytes(path, bytes);
}

SampleSpec spec(Container container, int frames, int repeatEvery = 0,
                int bframes = 0) {
  SampleSpec s;
  s.container = container;
  s.codec = defaultCodec(container);
  s.width = 160;
  s.height = 120;
  s.frames = frames;
  s.repeatEvery = repeatEvery;
  s.bframes = bframes;
  return s;
}

enum class Count {
  Stated,   // the reader states the count at once
  Counted,  // the reader states none (-1) and counts by playing
};

struct DamagedCase {
  const char* name;
  // The frames the file holds and their stamps: what a reader must find.
  SampleSpec holds;
  // Writes the damaged file at path.
  std::function<void(const SampleSpec& holds, const std::string& path)> make;
  Count count;
};

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

std::function<void(const SampleSpec&, const std::string&)> aviStating(
    std::uint32_t frames) {
  return [frames](const SampleSpec& holds, const std::string& path) {
    writeSample(holds, path);
    stateAviFrames(path, frames);
  };
}

std::function<void(const SampleSpec&, const std::string&)> asfStating(
    double seconds) {
  return [seconds](const SampleSpec& holds, const std::string& path) {
    writeSample(holds, path);
    stateAsfPlayDuration(path, seconds < 0
                                   ? ~std::uint64_t{0}
                                   : static_cast<std::uint64_t>(seconds * 1e7));
  };
}

SampleSpec withAudio(SampleSpec s) {
  s.audio = true;
  return s;
}

const DamagedCase kCases[] = {
    // A wrong header count: the reader counts the entries the data holds,
    // at once. The header's frame count all ones; the file has 30 frames.
    {"AviCountAllOnes", spec(Container::Avi, 30), aviStating(0xFFFFFFFFu),
     Count::Stated},
    // One bit flipped in the count of 30.
    {"AviCountBitFlip", spec(Container::Avi, 30), aviStating(0x8000001Eu),
     Count::Stated},
    {"AviCountBelowTheIndex", spec(Container::Avi, 30), aviStating(20),
     Count::Stated},
    // The last two frames are entries without data: the entries, not the
    // header, say how many follow the last picture.
    {"AviCountBeyondTrailingRepeats", spec(Container::Avi, 32, 4),
     aviStating(40), Count::Stated},
    // Two MPEG-1 program streams joined with cat; the second's time stamps
    // start where the first's did.
    {"MpegJoined", withAudio(spec(Container::Mpeg1, 72, 0, 2)),
     [](const SampleSpec& holds, const std::string& path) {
       writeJoined(holds, 2, path);
     },
     Count::Counted},
    {"MpegJoinedThrice", spec(Container::Mpeg1, 75),
     [](const SampleSpec& holds, const std::string& path) {
       writeJoined(holds, 3, path);
     },
     Count::Counted},
    // ASF's play duration all ones (1,844,674,407,367 s), or 10 s for a
    // file of 2 (plus the 3.1 s the sample maker's files preroll): the data
    // tells the length.
    {"AsfDurationAllOnes", spec(Container::Asf, 30), asfStating(-1),
     Count::Counted},
    {"WmvDurationTooLong", withAudio(spec(Container::Wmv, 50)),
     asfStating(13.1), Count::Counted},
    // Untouched, for comparison: the count is stated.
    {"AviCountRight", spec(Container::Avi, 32, 4), aviStating(32),
     Count::Stated},
};

class DamagedFileTest : public testing::TestWithParam<DamagedCase> {
 protected:
  void SetUp() override {
    ASSERT_NE(plugin(), nullptr) << pluginError();
    const DamagedCase& c = GetParam();
    file.name = c.name;
    file.spec = c.holds;
    file.path =
        scratchFolder() + "/" + c.name + fileExtension(c.holds.container);
    ASSERT_NO_THROW(c.make(c.holds, file.path));
  }

  Sample file;
};

TEST_P(DamagedFileTest, ReadsEveryFrameRightAndCountsThem) {
  const DamagedCase& c = GetParam();
  const std::int64_t n = c.holds.frames;
  auto control = plugin()->createController();
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  ASSERT_TRUE(openReader(*control, file.path, reader));
  EXPECT_EQ(reader->getNumFrames(), c.count == Count::Stated ? n : -1);
  const double seconds =
      static_cast<double>(n) * c.holds.rateDen / c.holds.rateNum;
  EXPECT_NEAR(reader->getDuration(), seconds, 2.0 / c.holds.rateNum)
      << n << " frames";

  // Past the end: only the frames the file has, and the read ends.
  EXPECT_TRUE(readAndCheck(*reader, file, 0, n + 40));
  EXPECT_TRUE(readAndCheck(*reader, file, n - 3, n + 3));
  std::int64_t counted = 0;
  auto error = hostErrorOf([&] { counted = reader->countFrames(); });
  ASSERT_FALSE(error) << describe(*error);
  EXPECT_EQ(counted, n);
  // After the count, ranges anywhere, in an order that jumps back.
  for (std::int64_t first : {n / 2, std::int64_t{2}, n - 4, n / 3, n + 1}) {
    EXPECT_TRUE(readAndCheck(*reader, file, first, first + 4));
  }

  // A second reader of the same file, reading before any count.
  std::unique_ptr<lumbrixcore::IFileReader> other;
  ASSERT_TRUE(openReader(*control, file.path, other));
  for (std::int64_t first : {n - 2, n / 2, std::int64_t{0}, n / 2 + 3}) {
    EXPECT_TRUE(readAndCheck(*other, file, first, first + 3));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DamagedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qf_test::e2e
