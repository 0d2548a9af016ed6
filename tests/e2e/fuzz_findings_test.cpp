// Files the fuzzer (fuzz/) found the plug-in to misread, rebuilt from a small
// sample-maker file and a few byte patches.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_environment.h"
#include "frame_checks.h"
#include "tools/samples/foreign_files.h"

namespace qf_test::e2e {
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

struct JoinedCase {
  const char* name;
  // One letter a part, each a five-frame MPEG-1 file (see writeJoinedMpeg1):
  // C clean, D its sequence header damaged, H its height stated as 53, P its
  // first picture lost.
  const char* parts;
  // Part k stamps its frames from k * indexStep.
  int indexStep = 0;
};

void PrintTo(const JoinedCase& row, std::ostream* out) { *out << row.name; }

// MPEG-1 files joined end to end, their time stamps restarting at each
// joint, some of their sequence headers damaged.
Sample joinedMpeg(const JoinedCase& c) {
  Sample s;
  s.name = c.name;
  s.spec.container = Container::Mpeg1;
  s.spec.codec = VideoCodec::Mpeg1Video;
  s.spec.width = 64;
  s.spec.height = 48;
  s.spec.frames = 5;
  s.spec.gop = 5;
  s.path = scratchFolder() + "/" + s.name + ".mpg";
  try {
    writeJoinedMpeg1(s.spec, c.parts, c.indexStep, s.path);
  } catch (const std::exception& e) {
    s.error = e.what();
  }
  return s;
}

// The stamps of the frames first..last that one read delivers (-1 for a
// frame whose stamp cannot be read).
std::vector<std::int64_t> stampsOf(lumbrixcore::IFileReader& reader,
                                   std::int64_t first, std::int64_t last) {
  const int width = static_cast<int>(reader.getWidth());
  const int height = static_cast<int>(reader.getHeight());
  const std::size_t frameBytes = std::size_t{3} *
                                 static_cast<std::size_t>(width) *
                                 static_cast<std::size_t>(height);
  std::vector<std::uint8_t> memory(frameBytes *
                                   static_cast<std::size_t>(last - first + 1));
  const std::int64_t got = reader.readFrames(first, last, memory.data());
  std::vector<std::int64_t> stamps;
  for (std::int64_t i = 0; i < got; ++i) {
    stamps.push_back(
        readFrameIndex(memory.data() + static_cast<std::size_t>(i) * frameBytes,
                       width, height));
  }
  return stamps;
}

// Frame n's stamp, read alone; empty when the read refuses it, naming it,
// as a frame whose data is damaged is refused.
std::optional<std::int64_t> stampAlone(lumbrixcore::IFileReader& reader,
                                       std::int64_t n) {
  std::vector<std::int64_t> stamps;
  const auto error = hostErrorOf([&] { stamps = stampsOf(reader, n, n); });
  if (error) {
    EXPECT_EQ(error->identifier, "ZORBEL:read:readFailed") << describe(*error);
    EXPECT_NE(error->message.find("Frame " + std::to_string(n) +
                                  " could not be delivered"),
              std::string::npos)
        << describe(*error);
    return std::nullopt;
  }
  EXPECT_EQ(stamps.size(), 1u) << "frame " << n;
  return stamps.empty() ? std::nullopt : std::optional(stamps.front());
}

// Every frame of a counted reader, read in order one at a time and then
// alone in a scrambled order on another reader: the same by every road, or
// refused by every road; nothing past the count. Returns the frames in
// order.
std::vector<std::optional<std::int64_t>> expectSameByEveryRoad(
    lumbrixcore::IFileReader& counted, lumbrixcore::IFileReader& other,
    std::int64_t count) {
  std::vector<std::optional<std::int64_t>> inOrder;
  for (std::int64_t n = 0; n < count; ++n) {
    inOrder.push_back(stampAlone(counted, n));
  }
  std::vector<std::int64_t> order;
  for (std::int64_t n = 0; n < count; ++n) order.push_back((n * 7) % count);
  for (std::int64_t n : order) {
    EXPECT_EQ(stampAlone(other, n), inOrder[static_cast<std::size_t>(n)])
        << "frame " << n;
  }
  std::vector<std::int64_t> past;
  EXPECT_FALSE(hostErrorOf([&] { past = stampsOf(counted, count, count + 2); }));
  EXPECT_TRUE(past.empty()) << past.size() << " frames past the count";
  return inOrder;
}

class JoinedDamage : public PluginTest,
                     public testing::WithParamInterface<JoinedCase> {};

// The count run went on from the first decoding, later runs began with a
// decoder that had seen the headers to the end: those decoded parts that
// the first could not, and reads delivered frames past the count. Now a
// frame whose part cannot be decoded is refused, by every road alike.
TEST_P(JoinedDamage, EveryRunDeliversTheCount) {
  const Sample s = joinedMpeg(GetParam());
  ASSERT_TRUE(s.error.empty()) << s.error;
  auto control = newController();
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  ASSERT_TRUE(openReader(*control, s.path, reader));
  std::int64_t counted = -1;
  const auto error = hostErrorOf([&] { counted = reader->countFrames(); });
  ASSERT_FALSE(error) << describe(*error);
  ASSERT_GT(counted, 0);
  std::unique_ptr<lumbrixcore::IFileReader> other;
  ASSERT_TRUE(openReader(*control, s.path, other));
  const auto frames = expectSameByEveryRoad(*reader, *other, counted);
  EXPECT_NE(std::count(frames.begin(), frames.end(), std::nullopt),
            static_cast<std::ptrdiff_t>(frames.size()))
      << "the intact parts read";
}

INSTANTIATE_TEST_SUITE_P(Headers, JoinedDamage,
                         testing::Values(JoinedCase{"DamagedTwice",
                                                    "DCCHDCCHC"}),
                         [](const testing::TestParamInfo<JoinedCase>& info) {
                           return std::string(info.param.name);
                         });

class JoinedNumbering : public PluginTest,
                        public testing::WithParamInterface<JoinedCase> {};

// A picture the decoder cannot decode leaves its packet's time stamps
// behind in a run that read it, and a later run from a seek past it has
// none: a picture of the next part with the same stamp took the old part's
// place on the time line, so the count and the reads after it numbered
// frames differently, and frames were delivered past the count. And the
// frames before the first key frame flagged were decoded only by the first
// run. However a frame is reached (a first read without a count, chunks,
// the last frame alone), it is the same frame.
TEST_P(JoinedNumbering, EveryRunNumbersTheFramesAlike) {
  const Sample s = joinedMpeg(GetParam());
  ASSERT_TRUE(s.error.empty()) << s.error;
  auto control = newController();
  // A first read without a count, frame by frame, to the end.
  std::unique_ptr<lumbrixcore::IFileReader> first;
  ASSERT_TRUE(openReader(*control, s.path, first));
  std::vector<std::optional<std::int64_t>> uncounted;
  for (std::int64_t n = 0; n < 100; ++n) {
    std::vector<std::int64_t> stamps;
    const auto refused = hostErrorOf([&] { stamps = stampsOf(*first, n, n); });
    if (!refused && stamps.empty()) break;
    uncounted.push_back(refused ? std::nullopt
                                : std::optional<std::int64_t>(stamps.front()));
  }

  std::unique_ptr<lumbrixcore::IFileReader> reader;
  ASSERT_TRUE(openReader(*control, s.path, reader));
  std::int64_t counted = -1;
  const auto error = hostErrorOf([&] { counted = reader->countFrames(); });
  ASSERT_FALSE(error) << describe(*error);
  ASSERT_GT(counted, 0);
  EXPECT_EQ(static_cast<std::int64_t>(uncounted.size()), counted);
  std::unique_ptr<lumbrixcore::IFileReader> other;
  ASSERT_TRUE(openReader(*control, s.path, other));
  EXPECT_EQ(expectSameByEveryRoad(*reader, *other, counted), uncounted);
}

INSTANTIATE_TEST_SUITE_P(LostPictures, JoinedNumbering,
                         testing::Values(JoinedCase{"LostFirst", "PCCCC", 5},
                                         JoinedCase{"LostBetween", "CCPCC", 5},
                                         JoinedCase{"LostAndDamaged", "PDCPCH",
                                                    5}),
                         [](const testing::TestParamInfo<JoinedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qf_test::e2e
