// Readers are independent of each other and of their controller, and can be
// destroyed in every state a host can leave them in.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "e2e_environment.h"
#include "frame_checks.h"
#include "platform_limits.h"

namespace qf_test::e2e {
namespace {

// EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
// function that returns a reference. Execution goes on after a failure here, so callers must check
// the error themselves and stop.
const Sample& requireSample(const std::string& name) {
  const Sample& s = sample(name);
  EXPECT_TRUE(s.error.empty())
      << "the sample maker could not write " << name << ": " << s.error;
  return s;
}

using Pair = std::pair<std::string, std::string>;

class TwoReadersTest : public testing::TestWithParam<Pair> {};

// Alternates reads between two readers open at once, so a position or buffer they shared would
// show up as a wrong frame in the other's next range.
TEST_P(TwoReadersTest, InterleavedReadsStayExact) {
  ASSERT_NE(plugin(), nullptr) << pluginError();
  const Sample& a = requireSample(GetParam().first);
  const Sample& b = requireSample(GetParam().second);
  ASSERT_TRUE(a.error.empty() && b.error.empty());
  for (const Sample* s : {&a, &b}) {
    if (const auto limit = platformLimit(*s)) {
      GTEST_SKIP() << limit->description;
    }
  }
  auto control = plugin()->createController();
  std::unique_ptr<lumbrixcore::IFileReader> ra;
  std::unique_ptr<lumbrixcore::IFileReader> rb;
  ASSERT_TRUE(openReader(*control, a.path, ra));
  ASSERT_TRUE(openReader(*control, b.path, rb));
  const std::int64_t na = a.spec.frames;

  EXPECT_TRUE(readAndCheck(*ra, a, 0, 9));
  EXPECT_TRUE(readAndCheck(*rb, b, 20, 29));
  EXPECT_TRUE(readAndCheck(*ra, a, 10, 19));
  EXPECT_TRUE(readAndCheck(*rb, b, 0, 4));
  // The last five frames: with 60 frames, 55 to 59.
  EXPECT_TRUE(readAndCheck(*ra, a, na - 5, na - 1));
  EXPECT_TRUE(readAndCheck(*rb, b, 30, 39));
  std::int64_t counted = 0;
  // The count on one reader falls between two reads of the other, and both must still read exactly
  // afterwards.
  auto error = hostErrorOf([&] { counted = ra->countFrames(); });
  ASSERT_FALSE(error) << describe(*error);
  EXPECT_EQ(counted, na);
  EXPECT_TRUE(readAndCheck(*rb, b, 5, 9));
  EXPECT_TRUE(readAndCheck(*ra, a, 3, 6));
}

// The first three pairs open one file twice; the last opens two different files.
INSTANTIATE_TEST_SUITE_P(
    Files, TwoReadersTest,
    testing::Values(Pair{"avi_mpeg4_60f_b2_audio", "avi_mpeg4_60f_b2_audio"},
                    Pair{"mpg_mpeg1video_60f_b2_audio",
                         "mpg_mpeg1video_60f_b2_audio"},
                    Pair{"wmv_wmv2_30fps_60f", "wmv_wmv2_30fps_60f"},
                    Pair{"mpg_mpeg1video_60f_b2_audio", "wmv_wmv2_30fps_60f"}),
    [](const testing::TestParamInfo<Pair>& info) {
      return info.param.first + "_" + info.param.second;
    });

using ControllerLifetimeTest = SampleTest;

TEST_P(ControllerLifetimeTest, ReadersOutliveTheirController) {
  if (const auto limit = platformLimit(file())) {
    GTEST_SKIP() << limit->description;
  }
  auto control = newController();
  std::unique_ptr<lumbrixcore::IFileReader> first;
  std::unique_ptr<lumbrixcore::IFileReader> second;
  ASSERT_TRUE(openReader(*control, file().path, first));
  ASSERT_TRUE(openReader(*control, file().path, second));
  // The controller goes before any frame is read, so whatever the readers need later they must
  // hold themselves.
  control.reset();

  const std::int64_t n = file().spec.frames;
  EXPECT_EQ(first->getWidth(), static_cast<unsigned>(file().spec.width));
  EXPECT_TRUE(readAndCheck(*first, file(), 0, 4));
  std::int64_t counted = 0;
  auto error = hostErrorOf([&] { counted = second->countFrames(); });
  ASSERT_FALSE(error) << describe(*error);
  EXPECT_EQ(counted, n);
  EXPECT_TRUE(readAndCheck(*second, file(), n - 3, n - 1));
  // Destroys one reader after the other has counted and read; the survivor must still go back from
  // the last frames to 1 and 2.
  first.reset();
  EXPECT_TRUE(readAndCheck(*second, file(), 1, 2));
}

INSTANTIATE_TEST_SUITE_P(Files, ControllerLifetimeTest,
                         testing::Values("avi_mpeg4_60f_b2_audio",
                                         "mpg_mpeg1video_60f_b2_audio",
                                         "wmv_wmv2_30fps_60f"),
                         sampleTestName);

// The state a reader is in when the host destroys it.
enum class LastCall { None, Read, ReadPastEnd, Count, ReadThenCount };

// The test parameter is an index into this table, and the second member ends the test's name. A
// new entry joins the suite by itself through std::size, but without its own case in the switch
// below it would act like None.
const std::pair<LastCall, const char*> kLastCalls[] = {
    {LastCall::None, "RightAfterOpening"},
    {LastCall::Read, "AfterARead"},
    {LastCall::ReadPastEnd, "AfterAReadPastTheEnd"},
    {LastCall::Count, "AfterACount"},
    {LastCall::ReadThenCount, "AfterAReadAndACount"},
};

using DestroyParam = std::tuple<std::string, int>;

class DestroyReaderTest : public testing::TestWithParam<DestroyParam> {};

// Destroys one reader in the chosen state while a second one on the same file is partway through,
// then checks that the second continues and that the controller can still open another.
TEST_P(DestroyReaderTest, DestroysCleanlyAndLeavesOthersWorking) {
  ASSERT_NE(plugin(), nullptr) << pluginError();
  const Sample& s = requireSample(std::get<0>(GetParam()));
  ASSERT_TRUE(s.error.empty());
  if (const auto limit = platformLimit(s)) GTEST_SKIP() << limit->description;
  const LastCall last = kLastCalls[std::get<1>(GetParam())].first;
  const std::int64_t n = s.spec.frames;
  auto control = plugin()->createController();
  // A bystander on the same file, in the middle of its own reading.
  std::unique_ptr<lumbrixcore::IFileReader> bystander;
  ASSERT_TRUE(openReader(*control, s.path, bystander));
  EXPECT_TRUE(readAndCheck(*bystander, s, 0, 2));

  std::unique_ptr<lumbrixcore::IFileReader> reader;
  ASSERT_TRUE(openReader(*control, s.path, reader));
  std::optional<HostError> error;
  switch (last) {
    case LastCall::None:
      break;
    case LastCall::Read:
      EXPECT_TRUE(readAndCheck(*reader, s, n / 2, n / 2 + 3));
      break;
    case LastCall::ReadPastEnd:
      // With 60 frames this asks for 58 to 65, of which only 58 and 59 exist, so the reader has
      // met the end when it is destroyed.
      EXPECT_TRUE(readAndCheck(*reader, s, n - 2, n + 5));
      break;
    case LastCall::Count:
      error = hostErrorOf([&] { reader->countFrames(); });
      break;
    case LastCall::ReadThenCount:
      EXPECT_TRUE(readAndCheck(*reader, s, 5, 7));
      error = hostErrorOf([&] { reader->countFrames(); });
      break;
  }
  // The message is evaluated only when the check fails, so an empty optional is not dereferenced.
  EXPECT_FALSE(error) << describe(*error);
  reader.reset();

  // Goes on where the bystander stopped, at frame 3 after 0 to 2, so a lost position would show.
  EXPECT_TRUE(readAndCheck(*bystander, s, 3, 5));
  ASSERT_TRUE(openReader(*control, s.path, reader));
  EXPECT_TRUE(readAndCheck(*reader, s, n - 1, n - 1));
}

// Three files times five last calls give 15 tests.
INSTANTIATE_TEST_SUITE_P(
    Files, DestroyReaderTest,
    testing::Combine(
        testing::Values("avi_mpeg4_60f_b2_audio", "mpg_mpeg1video_60f_b2_audio",
                        "wmv_wmv2_30fps_60f"),
        testing::Range(0, static_cast<int>(std::size(kLastCalls)))),
    [](const testing::TestParamInfo<DestroyParam>& info) {
      return std::get<0>(info.param) + "_" +
             kLastCalls[std::get<1>(info.param)].second;
    });

}  // namespace
}  // namespace qf_test::e2e
