// Ctrl-C during a long read: the plug-in's own cancel error comes back, the
// program exits 1, and the output folder holds no temporary file.
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.h"
#include "cli_fixture.h"

namespace clitest {
namespace {

// True once some file in dir holds data: the read is under way.
bool anyFileHasData(const ScratchDir& dir) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(dir.path(), error)) {
    if (entry.is_regular_file(error) && entry.file_size(error) > 0) {
      return true;
    }
  }
  return false;
}

TEST(Interrupt, CancelsALongReadWithThePluginsError) {
  const Sample& sample = longAviSample();
  ScratchDir output;
  ChildProcess child(
      cliArgv({"read", sample.path, "0", std::to_string(sample.spec.frames - 1),
               "--raw", output.file("long.raw")}));
  // No time limit here: a read that never starts is caught by the test's
  // TIMEOUT.
  while (!anyFileHasData(output)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  child.signal(SIGINT);
  Outcome outcome = child.finish();

  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.err,
            "Error (ZORBEL:read:readCancelled): Read was canceled by the "
            "user.\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(output.entries().empty())
      << "left behind: " << ::testing::PrintToString(output.entries());
}

// Standard error on a terminal: the progress line shows that the count is
// under way, and then Ctrl-C ends it. The line is erased before the error.
TEST(Interrupt, CancelsACountShownWithAProgressLine) {
  const Sample& sample = longMpegSample();
  ChildProcess child(cliArgv({"count", sample.path}), ErrStream::Terminal);
  ASSERT_TRUE(child.waitForErr("counting frames"))
      << "the count ended before it showed progress";
  child.signal(SIGINT);
  Outcome outcome = child.finish();

  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.out, "");
  const std::string erase = "\r\033[K";
  std::size_t erased = outcome.err.rfind(erase);
  ASSERT_NE(erased, std::string::npos) << outcome.err;
  std::string after = outcome.err.substr(erased + erase.size());
  // The terminal turns the line feed into CR LF.
  EXPECT_EQ(after,
            "Error (ZORBEL:read:readCancelled): Read was canceled by the "
            "user.\r\n");
}

}  // namespace
}  // namespace clitest
