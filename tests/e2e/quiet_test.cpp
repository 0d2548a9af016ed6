// The plug-in prints nothing, also through FFmpeg's log, whether a file
// opens and reads or fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e_environment.h"
#include "frame_checks.h"

namespace qf_test::e2e {
namespace {

// Sends standard output and standard error to a file until finish().
class OutputCapture {
 public:
  explicit OutputCapture(std::string path) : file(std::move(path)) {
    // Anything still in the stdio buffers belongs to the time before the capture. Without the
    // flush it would be written later, into the capture file.
    std::fflush(stdout);
    std::fflush(stderr);
    // The swap is made on the descriptors, so C code that writes to stderr is caught as well as
    // C++ streams.
    savedOut = dup(STDOUT_FILENO);
    savedErr = dup(STDERR_FILENO);
    FILE* sink = std::fopen(file.c_str(), "w");
    if (sink != nullptr) {
      dup2(fileno(sink), STDOUT_FILENO);
      dup2(fileno(sink), STDERR_FILENO);
      // Descriptors 1 and 2 keep the file open after this close.
      std::fclose(sink);
    }
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  ~OutputCapture() { restore(); }

  // Ends the capture before reading the file, so the text is complete and later output goes to the
  // real streams again.
  std::string finish() {
    restore();
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  void restore() {
    // -1 marks the streams as already put back, so the destructor does nothing after finish().
    if (savedOut < 0) return;
    // Flushed while the descriptors still lead to the file, or text printed late would escape the
    // capture.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    savedOut = savedErr = -1;
  }

  std::string file;
  int savedOut = -1;
  int savedErr = -1;
};

using QuietTest = PluginTest;

TEST_F(QuietTest, NothingIsPrintedWhileOpeningReadingAndFailing) {
  const std::string notMedia = scratchFolder() + "/quiet-notes.avi";
  std::ofstream(notMedia) << "not a video\n";
  const std::string names[] = {"avi_mpeg4_60f_b2_audio",
                               "mpg_mpeg1video_60f_b2_audio",
                               "wmv_wmv2_30fps_60f",
                               "asf_wmv2_240x176_48f_audio",
                               "mpg_mpeg1video_60f_b2_audio_cut50",
                               "avi_unknown_160x120_12f"};

  // No assertion inside the capture: gtest's own report would land in it.
  std::ostringstream calls;
  {
    OutputCapture capture(scratchFolder() + "/quiet-output.txt");
    auto control = newController();
    for (const std::string& name : names) {
      const Sample& s = sample(name);
      if (!s.error.empty()) continue;
      auto error = hostErrorOf([&] {
        std::unique_ptr<lumbrixcore::IFileReader> reader(
            control->createReader(korvutil::KvString(s.path)));
        // Three bytes a pixel for eight frames, the length of both 10..17 and 0..7. At 320x240
        // that is 1,843,200 bytes.
        std::vector<std::uint8_t> memory(std::size_t{3} * reader->getWidth() *
                                         reader->getHeight() * 8);
        reader->readFrames(10, 17, memory.data());
        reader->countFrames();
        // Going back to the start after a count covers repositioning too.
        reader->readFrames(0, 7, memory.data());
      });
      calls << name << (error ? " raised " + describe(*error) : " read")
            << "\n";
    }
    // The outcome is ignored, as this call is made for what it might print.
    hostErrorOf([&] {
      std::unique_ptr<lumbrixcore::IFileReader> reader(
          control->createReader(korvutil::KvString(notMedia)));
    });
    // The streams are back before the expectation runs, so a failure report reaches the real
    // output.
    const std::string printed = capture.finish();
    EXPECT_EQ(printed, "") << "calls made:\n" << calls.str();
  }
}

}  // namespace
}  // namespace qf_test::e2e
