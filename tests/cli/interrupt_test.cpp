// Ctrl-C during a long read: the plug-in's own cancel error comes back, the
// program exits 1, and the output folder holds no temporary file. Ctrl-C
// while a file is being opened, which the plug-in cannot interrupt: the
// program says so once opening returns and exits 130.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.h"
#include "cli_fixture.h"

namespace qf_test::cli {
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

// Standard error on a terminal: the progress line shows that the read is
// under way, and then Ctrl-C ends it. The line is erased before the error.
// (A count reads no picture: it is over long before a line would show.)
TEST(Interrupt, CancelsAReadShownWithAProgressLine) {
  const Sample& sample = longMpegSample();
  ChildProcess child(
      cliArgv({"read", sample.path, "0", std::to_string(sample.spec.frames - 1)}),
      ErrStream::Terminal);
  ASSERT_TRUE(child.waitForErr("reading"))
      << "the read ended before it showed progress";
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

// Gives every reader that opens the FIFO at path an end of file at once,
// until stopped, so that nothing waits on it for ever.
class FifoCloser {
 public:
  explicit FifoCloser(std::string path)
      : path(std::move(path)), worker([this] { run(); }) {}
  FifoCloser(const FifoCloser&) = delete;
  FifoCloser& operator=(const FifoCloser&) = delete;
  ~FifoCloser() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    worker.join();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
      // Opening for writing without blocking succeeds only while a reader
      // has the FIFO open; closing it again is that reader's end of file.
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
      wake.wait_for(lock, std::chrono::milliseconds(5));
    }
  }

  const std::string path;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::thread worker;
};

// A FIFO holds the open inside the plug-in until the test writes to it: the
// Ctrl-C lands while the plug-in is opening the file. Without the handler
// installed before opening, the signal would end the program silently.
TEST(Interrupt, DuringOpeningIsReportedOnceOpeningReturns) {
  const std::vector<std::vector<std::string>> commands = {
      {"info"}, {"count"}, {"read", "0", "0", "--raw", "-"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    ScratchDir scratch;
    const std::string fifo = scratch.file("held.avi");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> args{command.front(), fifo};
    args.insert(args.end(), command.begin() + 1, command.end());
    ChildProcess child(cliArgv(args));
    // Holding the FIFO open for writing, with nothing written, keeps the
    // plug-in's first read of the file waiting.
    int writer = -1;
    while (writer < 0 && !child.hasEnded()) {
      writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (writer < 0) {
      GTEST_SKIP() << "the plug-in refuses a FIFO before reading it, so it "
                      "cannot hold opening: "
                   << child.finish().err;
    }
    child.signal(SIGINT);
    close(writer);
    Outcome outcome;
    {
      const FifoCloser closer(fifo);
      outcome = child.finish();
    }
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exitStatus, 130);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "Error: canceled by the user while opening " + fifo + "\n");
  }
}

}  // namespace
}  // namespace qf_test::cli
