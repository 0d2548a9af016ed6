// Reading ranges of frames, on one reader per scenario, and checking every
// delivered frame by the index stamped into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_environment.h"
#include "frame_checks.h"
#include "platform_limits.h"
#include "tools/samples/sample_maker.h"

namespace qf_test::e2e {
namespace {

// One host call on a reader: a read of first..last, or a count.
struct Step {
  bool count = false;
  std::int64_t first = 0;
  std::int64_t last = 0;
};

Step read(std::int64_t first, std::int64_t last) {
  return {false, first, last};
}
Step single(std::int64_t frame) { return {false, frame, frame}; }
Step count() { return {true, 0, 0}; }

std::string describeStep(const Step& s) {
  if (s.count) return "countFrames()";
  std::ostringstream out;
  out << "readFrames(" << s.first << ", " << s.last << ")";
  return out.str();
}

// The steps depend on the file's frame count n and key frame interval g.
using Steps = std::vector<Step> (*)(std::int64_t n, std::int64_t g);

struct Scenario {
  const char* name;
  Steps steps;
  // Needs no more of the file than its first frames, from the start.
  bool firstFramesOnly = false;
};

const Scenario kScenarios[] = {
    {"FirstFrameOfNewReader",
     [](std::int64_t, std::int64_t) { return std::vector<Step>{single(0)}; },
     true},
    {"LastFrameOfNewReader",
     [](std::int64_t n, std::int64_t) {
       return std::vector<Step>{single(n - 1)};
     }},
    // Key frames and their neighbours, jumping back and forth.
    {"SingleFramesAroundKeyFrames",
     [](std::int64_t n, std::int64_t g) {
       return std::vector<Step>{
           single(n - 1), single(0),         single(g + 1), single(g),
           single(g - 1), single(2 * g - 1), single(2 * g), single(2 * g + 1),
           single(1),     single(n - 2),     single(n / 2), single(g)};
     }},
    {"RangesAtStartMiddleAndEnd",
     [](std::int64_t n, std::int64_t) {
       return std::vector<Step>{read(0, 9), read(n / 2 - 5, n / 2 + 4),
                                read(n - 10, n - 1), read(n / 2 - 5, n / 2 + 4),
                                read(0, 9)};
     }},
    {"WholeFile",
     [](std::int64_t n, std::int64_t) {
       return std::vector<Step>{read(0, n - 1), read(0, n - 1)};
     }},
    // Past the end is not an error: the frames the file has, or none. An
    // inverted range asks for nothing and gets nothing.
    {"PastTheEndAndEmptyRanges",
     [](std::int64_t n, std::int64_t) {
       return std::vector<Step>{read(n + 5, n + 14),
                                read(n - 3, n + 6),
                                single(n),
                                read(0, 4),
                                read(n - 6, n - 2),
                                read(n, n + 3),
                                read(n / 2, n / 2 + 2),
                                read(5, 3),
                                read(0, 4)};
     }},
    // Frames below 0 do not exist: a range reaching below the first frame
    // delivers from frame 0 on, one entirely below it nothing.
    {"BelowFrameZero",
     [](std::int64_t n, std::int64_t) {
       return std::vector<Step>{
           read(-5, 2), read(-3, -1),    read(n / 2, n / 2 + 2),
           read(-1, 0), read(-4, n + 2), read(-3, -1),
           read(-2, 3), single(n - 1)};
     }},
    // Consecutive chunks: on a file positioned by time each chunk goes on
    // from where the last one stopped.
    {"ConsecutiveChunks",
     [](std::int64_t n, std::int64_t) {
       std::vector<Step> steps;
       for (std::int64_t first = 0; first < n + 10; first += 10) {
         steps.push_back(read(first, first + 9));
       }
       steps.push_back(read(0, 9));
       return steps;
     }},
    {"RandomRangesInRandomOrder",
     [](std::int64_t n, std::int64_t) {
       std::mt19937 random(20240611u);
       std::vector<Step> steps;
       for (int i = 0; i < 16; ++i) {
         const std::int64_t length =
             std::uniform_int_distribution<std::int64_t>(1, 8)(random);
         const std::int64_t first =
             std::uniform_int_distribution<std::int64_t>(0, n - length)(random);
         steps.push_back(read(first, first + length - 1));
       }
       return steps;
     }},
    // A count plays the whole file; reads after it must still be exact.
    {"ReadsAfterACount",
     [](std::int64_t n, std::int64_t g) {
       return std::vector<Step>{count(),
                                read(0, 4),
                                read(n / 2, n / 2 + 3),
                                read(n - 2, n - 1),
                                read(g - 1, g + 1),
                                single(0)};
     }},
    {"CountAfterReads",
     [](std::int64_t n, std::int64_t) {
       return std::vector<Step>{read(n / 2, n / 2 + 2), read(n - 3, n + 2),
                                count(), read(0, 2), read(n / 2 - 1, n / 2)};
     }},
};

using Param = std::tuple<std::string, int>;

class ReadingTest : public testing::TestWithParam<Param> {
 protected:
  const Scenario& scenario() const {
    return kScenarios[std::get<1>(GetParam())];
  }
};

TEST_P(ReadingTest, EveryDeliveredFrameCarriesItsIndex) {
  ASSERT_NE(plugin(), nullptr) << pluginError();
  const Sample& s = sample(std::get<0>(GetParam()));
  ASSERT_TRUE(s.error.empty())
      << "the sample maker could not write " << s.name << ": " << s.error;
  if (const auto limit = platformLimit(s);
      limit && !scenario().firstFramesOnly) {
    GTEST_SKIP() << limit->description;
  }
  auto control = plugin()->createController();
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  ASSERT_TRUE(openReader(*control, s.path, reader));

  const std::int64_t n = s.spec.frames;
  for (const Step& step : scenario().steps(n, s.spec.gop)) {
    SCOPED_TRACE(describeStep(step));
    if (step.count) {
      std::int64_t counted = 0;
      auto error = hostErrorOf([&] { counted = reader->countFrames(); });
      ASSERT_FALSE(error) << describe(*error);
      EXPECT_EQ(counted, n) << s.name;
    } else {
      EXPECT_TRUE(readAndCheck(*reader, s, step.first, step.last));
    }
  }
}

std::string readingTestName(const testing::TestParamInfo<Param>& info) {
  return std::get<0>(info.param) + "_" +
         kScenarios[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadingTest,
    testing::Combine(testing::ValuesIn(readableSampleNames()),
                     testing::Range(0,
                                    static_cast<int>(std::size(kScenarios)))),
    readingTestName);

// Where the probe shows DirectShow stopping short of the end, a read of the
// whole file ends with the frames it delivered, each the right one, and
// nothing written after them.
TEST(ShortDeliveryTest, AReadEndsWithTheFramesDelivered) {
  ASSERT_NE(plugin(), nullptr) << pluginError();
  const Sample& s = sample("mpg_mpeg1video_60f_b2_audio");
  ASSERT_TRUE(s.error.empty()) << s.error;
  const auto limit = platformLimit(s);
  if (!limit || !limit->stopsEarly) {
    GTEST_SKIP() << "the probe shows no short delivery of " << s.name
                 << " here; the reading tests read it whole";
  }
  auto control = plugin()->createController();
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  ASSERT_TRUE(openReader(*control, s.path, reader));
  const std::size_t frameBytes = std::size_t{3} * s.spec.width * s.spec.height;
  const std::int64_t n = s.spec.frames;
  constexpr std::uint8_t kUnwritten = 0xA5;
  std::vector<std::uint8_t> frames(static_cast<std::size_t>(n) * frameBytes,
                                   kUnwritten);
  std::int64_t delivered = -1;
  auto error = hostErrorOf(
      [&] { delivered = reader->readFrames(0, n - 1, frames.data()); });
  ASSERT_FALSE(error) << describe(*error);
  ASSERT_EQ(delivered, limit->delivered)
      << "returned " << delivered << " frames of " << n;
  for (std::int64_t f = 0; f < delivered; ++f) {
    EXPECT_EQ(readFrameIndex(frames.data() + f * frameBytes, s.spec.width,
                             s.spec.height),
              expectedIndex(s.spec, f))
        << "frame " << f;
  }
  EXPECT_TRUE(std::all_of(frames.begin() + delivered * frameBytes, frames.end(),
                          [](std::uint8_t b) { return b == kUnwritten; }))
      << "written past the frames delivered";
}

// The colour area of every frame, one file per codec (and the odd size).
using ColourTest = SampleTest;

TEST_P(ColourTest, EveryFrameKeepsTheColourWritten) {
  if (const auto limit = platformLimit(file())) {
    GTEST_SKIP() << limit->description;
  }
  auto control = newController();
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  ASSERT_TRUE(openReader(*control, file().path, reader));
  ReadCheck check;
  check.colour = true;
  // Flat areas come through within 1 or 2; reading BT.601 as BT.709, or
  // limited range as full, is off by 10 or more.
  check.tolerance = 6;
  EXPECT_TRUE(readAndCheck(*reader, file(), 0, file().spec.frames - 1, check));
}

INSTANTIATE_TEST_SUITE_P(Codecs, ColourTest,
                         testing::Values("avi_mpeg4_60f_b2_audio",
                                         "avi_mjpeg_161x121_15fps_36f",
                                         "mpg_mpeg1video_60f_b2_audio",
                                         "wmv_wmv2_30fps_60f",
                                         "asf_wmv2_240x176_48f_audio"),
                         sampleTestName);

}  // namespace
}  // namespace qf_test::e2e
