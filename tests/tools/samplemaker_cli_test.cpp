// The samplemaker program: options reach the file, errors reach the user.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/sample_catalogue.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/media_probe.h"
#include "tools/samples/sample_maker.h"
#include "zedx_av/av_ptr.h"

namespace qf_test::tools {
namespace {

using qf_test::SampleBuilder;
using qf_test::TempDir;

// What one run left behind. A status of -1 means that the shell did not end by a normal exit,
// which no real exit status can equal.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Gives an empty string for a file that cannot be opened.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs samplemaker in `dir` (relative OUT paths land there).
ProgramRun runSamplemaker(const TempDir& dir, const std::string& args) {
  // Every run in the same directory uses these two names and the shell truncates them, so the text
  // is read back before this function returns.
  const std::string out = dir.file("stdout.txt");
  const std::string err = dir.file("stderr.txt");
  // The paths are quoted because they may hold spaces, but args is left bare so that the shell
  // splits it into separate arguments. The redirections apply to samplemaker alone, and a failed
  // cd keeps it from running at all.
  const std::string command = "cd '" + dir.file("") + "' && '" +
                              QF_SAMPLEMAKER_PATH + "' " + args + " >'" + out +
                              "' 2>'" + err + "'";
  const int raw = std::system(command.c_str());
  ProgramRun run;
  // std::system returns a wait status and not the exit code itself, so it has to be unpacked
  // before it can be compared with 0, 1 or 2.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

TEST(SamplemakerCliTest, BadUsageExitsTwoWithAReason) {
  struct Case {
    const char* args;
    const char* reason;
  };
  // Most of these are stopped while the arguments are parsed. The last two parse well and are
  // refused by writeSample, and main turns that into the same exit status 2.
  const Case cases[] = {
      {"", "no output file"},
      {"a.avi --frames abc", "--frames wants a whole number"},
      {"a.avi --size 320", "--size wants WxH"},
      {"a.avi --rate 25/x", "--rate wants a whole number"},
      {"a.avi --gop", "--gop needs a value"},
      {"a.avi --bogus", "unknown option --bogus"},
      {"a.avi b.avi", "more than one output file"},
      {"a.xyz", "give --container"},
      {"a.avi --container mkv", "unknown container 'mkv'"},
      {"a.avi --codec vp9", "unknown codec 'vp9'"},
      {"a.mpg --codec mjpeg", "mjpeg in MPEG-1 is not supported"},
      {"a.wmv --size 321x240", "even width"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const ProgramRun run = runSamplemaker(dir, c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    // Searched for as a part of stderr, since a parsing error is followed by the usage text.
    EXPECT_NE(run.err.find(c.reason), std::string::npos)
        << c.args << ": " << run.err;
  }
  // Checked once after the loop, because most of the cases name a.avi and none of them may create
  // it.
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.avi")));
}

TEST(SamplemakerCliTest, HelpAndWriteFailure) {
  TempDir dir;
  // Works without an output name because parse returns for --help before it asks for one.
  const ProgramRun help = runSamplemaker(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--repeat-every"), std::string::npos);

  // The options are valid, so the missing directory is the only obstacle and the status is 1
  // rather than 2.
  const ProgramRun failed = runSamplemaker(dir, "no/such/dir/a.avi --frames 2");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("no/such/dir/a.avi"), std::string::npos)
      << failed.err;
}

TEST(SamplemakerCliTest, OptionsReachTheFile) {
  TempDir dir;
  // An odd size, a fractional rate and repeats, so that a dropped or swapped option shows in the
  // decoded result.
  const ProgramRun run = runSamplemaker(
      dir,
      "clip.avi --codec mjpeg --size 65x49 --rate 30000/1001 --frames 7 "
      "--gop 3 --repeat-every 3 --quality 6");
  ASSERT_EQ(run.status, 0) << run.err;
  // A successful run without --verbose is expected to print nothing on either stream.
  EXPECT_TRUE(run.out.empty() && run.err.empty()) << run.out << run.err;

  // This spec is never written. It repeats the command line so that expectedIndex can say what
  // each slot of clip.avi should show.
  const SampleSpec spec = SampleBuilder(Container::Avi, VideoCodec::Mjpeg)
                              .size(65, 49)
                              .rate(30000, 1001)
                              .frames(7)
                              .gop(3)
                              .repeatEvery(3)
                              .quality(6);
  const DecodedVideo video = decodeVideo(dir.file("clip.avi"), 30000, 1001);
  EXPECT_EQ(video.width, 65);
  EXPECT_EQ(video.height, 49);
  ASSERT_EQ(video.frames.size(), 7u);
  for (std::size_t n = 0; n < video.frames.size(); ++n) {
    EXPECT_EQ(readFrameIndex(video.frames[n].data(), 65, 49),
              expectedIndex(spec, static_cast<std::int64_t>(n)));
  }
  const std::vector<StreamFacts> streams = probeStreams(dir.file("clip.avi"));
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].codecId, AV_CODEC_ID_MJPEG);
}

TEST(SamplemakerCliTest, ContainerDefaultsFollowTheExtension) {
  struct Case {
    const char* args;
    // The file to probe. It differs from the output argument for asx, where the video is in
    // e.asx.wmv.
    const char* media;
    AVCodecID video;
    // AV_CODEC_ID_NONE means that no audio stream is expected at all. In the video field the same
    // value means a stream that is there but has an unknown codec.
    AVCodecID audio;
  };
  // Besides the default codecs, the rows cover an upper-case extension (c.WMV) and an explicit
  // container that stands in for an unknown extension (f.bin).
  const Case cases[] = {
      {"a.avi --frames 5 --audio --bframes 1", "a.avi", AV_CODEC_ID_MPEG4,
       AV_CODEC_ID_PCM_S16LE},
      {"b.mpg --frames 5 --audio", "b.mpg", AV_CODEC_ID_MPEG1VIDEO,
       AV_CODEC_ID_MP2},
      {"c.WMV --frames 5", "c.WMV", AV_CODEC_ID_WMV2, AV_CODEC_ID_NONE},
      {"d.asf --frames 5 --audio", "d.asf", AV_CODEC_ID_WMV2,
       AV_CODEC_ID_WMAV2},
      {"e.asx --frames 5", "e.asx.wmv", AV_CODEC_ID_WMV2, AV_CODEC_ID_NONE},
      {"f.bin --container avi --codec unknown --frames 3", "f.bin",
       AV_CODEC_ID_NONE, AV_CODEC_ID_NONE},
      {"g.avi --codec mpeg2video --bframes 2 --frames 5", "g.avi",
       AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_NONE},
      {"h.avi --codec h264 --bframes 2 --frames 5", "h.avi", AV_CODEC_ID_H264,
       AV_CODEC_ID_NONE},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const ProgramRun run = runSamplemaker(dir, c.args);
    ASSERT_EQ(run.status, 0) << c.args << ": " << run.err;
    const std::vector<StreamFacts> streams = probeStreams(dir.file(c.media));
    ASSERT_EQ(streams.size(), c.audio == AV_CODEC_ID_NONE ? 1u : 2u) << c.args;
    for (const StreamFacts& s : streams) {
      // One loop serves both kinds of stream by picking the expected codec according to the kind.
      EXPECT_EQ(s.codecId, s.video ? c.video : c.audio) << c.args;
      if (s.video) {
        // No row passes --size, so this is the default width reaching the file.
        EXPECT_EQ(s.width, 320) << c.args;
      }
    }
  }
}

}  // namespace
}  // namespace qf_test::tools
