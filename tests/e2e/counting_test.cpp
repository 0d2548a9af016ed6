// Counting frames: stated by AVI, counted by one play of the file elsewhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "e2e_environment.h"
#ifndef _WIN32
#include "tests/support/process_threads.h"
#endif
#include "frame_checks.h"
#include "korvutil/posted_events.h"
#include "platform_limits.h"

namespace qf_test::e2e {
namespace {

using CountingTest = SampleTest;

std::int64_t countOrFail(lumbrixcore::IFileReader& reader, bool& failed) {
  std::int64_t counted = -2;
  auto error = hostErrorOf([&] { counted = reader.countFrames(); });
  failed = error.has_value();
  if (error) ADD_FAILURE() << "countFrames() raised " << describe(*error);
  return counted;
}

TEST_P(CountingTest, CountIsTheNumberOfFramesWrittenAndIsKept) {
  if (const auto limit = platformLimit(file())) {
    GTEST_SKIP() << limit->description;
  }
  const std::int64_t n = file().spec.frames;
  auto control = newController();
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  ASSERT_TRUE(openReader(*control, file().path, reader));
  const std::int64_t stated = reader->getNumFrames();
  EXPECT_EQ(stated, file().spec.container == Container::Avi ? n : -1);

  bool failed = false;
  EXPECT_EQ(countOrFail(*reader, failed), n);
  ASSERT_FALSE(failed);
  EXPECT_EQ(reader->getNumFrames(), n);
  EXPECT_EQ(countOrFail(*reader, failed), n) << "second count";

  // Nothing carries over to another reader of the same file.
  std::unique_ptr<lumbrixcore::IFileReader> other;
  ASSERT_TRUE(openReader(*control, file().path, other));
  EXPECT_EQ(other->getNumFrames(), stated);
  EXPECT_EQ(countOrFail(*other, failed), n) << "count on a second reader";
}

using StatedCountTest = PluginTest;

// The count AVI states is the answer, without a play of the file: a play
// posts an event for every frame, and cutting the open file in half changes
// what a play would find, not the answer.
TEST_F(StatedCountTest, AviAnswersItsStatedCountWithoutPlaying) {
  const Sample& original = sample("avi_mpeg4_60f_b2_audio");
  ASSERT_TRUE(original.error.empty()) << original.error;
  const std::string path = scratchFolder() + "/stated-count.avi";
  std::filesystem::copy_file(original.path, path,
                             std::filesystem::copy_options::overwrite_existing);
  auto control = newController();
  std::unique_ptr<lumbrixcore::IFileReader> reader;
  ASSERT_TRUE(openReader(*control, path, reader));
  ASSERT_EQ(reader->getNumFrames(), original.spec.frames);

#ifndef _WIN32
  // Windows refuses to change the size of a file that is open elsewhere;
  // there the events alone show it.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
#endif
  const std::uint64_t posted = korvutil::detail::eventsPosted();
  bool failed = false;
  EXPECT_EQ(countOrFail(*reader, failed), original.spec.frames);
  EXPECT_EQ(korvutil::detail::eventsPosted(), posted)
      << "countFrames() played the file";
  EXPECT_EQ(reader->getNumFrames(), original.spec.frames);
}

#ifndef _WIN32
// An AVI whose count is believed is opened, described and counted without
// a decoder's threads: its first picture is decoded on the caller's thread.
TEST_F(StatedCountTest, OpeningAndAStatedCountStartNoThread) {
  for (const char* name :
       {"avi_h264_192x144_50f_b3_audio", "avi_mpeg4_60f_b2_audio",
        "avi_mjpeg_161x121_15fps_36f", "avi_mpeg2video_176x144_ntsc_50f_b2"}) {
    SCOPED_TRACE(name);
    const Sample& s = sample(name);
    ASSERT_TRUE(s.error.empty()) << s.error;
    auto control = newController();
    const int before = processThreads();
    std::unique_ptr<lumbrixcore::IFileReader> reader;
    ASSERT_TRUE(openReader(*control, s.path, reader));
    bool failed = false;
    EXPECT_EQ(countOrFail(*reader, failed), s.spec.frames);
    EXPECT_EQ(processThreads(), before);
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Files, CountingTest,
                         testing::ValuesIn(readableSampleNames()),
                         sampleTestName);

}  // namespace
}  // namespace qf_test::e2e
