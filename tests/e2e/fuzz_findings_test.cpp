// Files the fuzzer (fuzz/) found the plug-in to misread, rebuilt from a small
// sample-maker file and a few byte patches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_environment.h"
#include "frame_checks.h"

namespace qf_e2e {
namespace {

void putLittleEndian32(std::vector<char>& bytes, std::size_t at,
                       std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<std::size_t>(i)] =
        static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

struct DurationCase {
  const char* name;
  std::uint32_t scale;
  std::uint32_t rate;
  int frames = 6;
  // The index's first entry loses its key-frame flag, as in the fuzzer's
  // damaged files: no key frame lies at or before the first packet.
  bool keylessFirstEntry = false;
};

void PrintTo(const DurationCase& row, std::ostream* out) { *out << row.name; }

// An AVI whose video stream header says each frame lasts scale / rate
// seconds and states no length, so that the file is counted.
Sample aviWithFrameDuration(const DurationCase& c) {
  Sample s;
  s.name = c.name;
  s.spec.container = Container::Avi;
  s.spec.codec = VideoCodec::Mpeg4;
  s.spec.width = 64;
  s.spec.height = 48;
  s.spec.frames = c.frames;
  s.spec.gop = 3;
  s.path = scratchFolder() + "/" + s.name + ".avi";
  writeSample(s.spec, s.path);
  std::vector<char> bytes;
  {
    std::ifstream in(s.path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in),
                 std::istreambuf_iterator<char>());
  }
  const std::string tag = "strhvids";
  const auto found =
      std::search(bytes.begin(), bytes.end(), tag.begin(), tag.begin() + 4);
  if (found == bytes.end()) {
    s.error = "no stream header in the sample";
    return s;
  }
  // The header's fields follow its tag and size: fccType, fccHandler,
  // dwFlags, wPriority, wLanguage, dwInitialFrames, dwScale, dwRate,
  // dwStart, dwLength.
  const std::size_t fields =
      static_cast<std::size_t>(found - bytes.begin()) + 8;
  putLittleEndian32(bytes, fields + 20, c.scale);
  putLittleEndian32(bytes, fields + 24, c.rate);
  putLittleEndian32(bytes, fields + 32, 0);
  if (c.keylessFirstEntry) {
    const std::string index = "idx1";
    const auto entries =
        std::search(bytes.begin(), bytes.end(), index.begin(), index.end());
    if (entries == bytes.end()) {
      s.error = "no index in the sample";
      return s;
    }
    // Each entry: chunk id, flags, offset, size; the flags' 0x10 marks a
    // key frame.
    const std::size_t flags =
        static_cast<std::size_t>(entries - bytes.begin()) + 8 + 4;
    bytes[flags] = static_cast<char>(bytes[flags] & ~0x10);
  }
  std::ofstream(s.path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return s;
}

class FrameDuration : public PluginTest,
                      public testing::WithParamInterface<DurationCase> {};

// A stream of n index entries is n frames however long each lasts; none
// may be made up to fill the time between them. After the count, a read
// from the first frame delivers them all.
TEST_P(FrameDuration, EachEntryIsOneFrame) {
  const DurationCase& c = GetParam();
  const Sample s = aviWithFrameDuration(c);
  ASSERT_TRUE(s.error.empty()) << s.error;
  auto control = newController();
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  ASSERT_TRUE(openReader(*control, s.path, reader));
  std::int64_t counted = -1;
  const auto error = hostErrorOf([&] { counted = reader->countFrames(); });
  ASSERT_FALSE(error) << describe(*error);
  EXPECT_EQ(counted, c.frames);
  EXPECT_TRUE(readAndCheck(*reader, s, 0, 3));
  EXPECT_TRUE(readAndCheck(*reader, s, 0, c.frames + 3));
}

// KeylessStart: more frames than the recent ones kept, so that the read
// after the count seeks back to the start, where the index names no key
// frame.
INSTANTIATE_TEST_SUITE_P(Rates, FrameDuration,
                         testing::Values(DurationCase{"OneSecond", 1, 1},
                                         DurationCase{"TenSeconds", 10, 1},
                                         DurationCase{"KeylessStart", 1, 25, 24,
                                                      true}),
                         [](const testing::TestParamInfo<DurationCase>& info) {
                           return std::string(info.param.name);
                         });

// Below 0.1 frames a second the graph once reported 25 and filled the time
// between the entries with repeated pictures: 12501 frames for 100 s a
// frame, and for the fuzzer's 8.4 million s a frame a count that never
// ended.
INSTANTIATE_TEST_SUITE_P(SlowRates, FrameDuration,
                         testing::Values(DurationCase{"HundredSeconds", 100, 1},
                                         DurationCase{"ThousandSeconds", 1000,
                                                      1}),
                         [](const testing::TestParamInfo<DurationCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qf_e2e
