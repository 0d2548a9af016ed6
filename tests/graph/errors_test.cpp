// Files the graph cannot render, and damaged files it renders: a clear
// status, never a crash, a hang or a host left waiting.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "frame_collector.h"
#include "samples.h"
#include "tools/samples/foreign_files.h"
#include "zedx/exceptions.h"
#include "zedx/status.h"

namespace qf_test::graph {
namespace {

// A WAV file: audio, no video.
std::string wavBytes() {
  // Braces build the string from single characters, so zero bytes are kept; going through a C
  // string would stop at the first one.
  auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF),
                       static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF),
                       static_cast<char>((v >> 24) & 0xFF)};
  };
  auto le16 = [](std::uint16_t v) {
    return std::string{static_cast<char>(v & 0xFF),
                       static_cast<char>((v >> 8) & 0xFF)};
  };
  // One second of 16-bit mono at 8000 samples a second, so 16000 bytes of data.
  const std::uint32_t samples = 8000;
  std::string data(samples * 2, '\0');
  for (std::uint32_t i = 0; i < samples; ++i) {
    // Sets the high byte of each little-endian sample, which climbs from 0 to 126 and restarts
    // after 64 samples: a real tone, not silence.
    data[2 * i + 1] = static_cast<char>((i % 64) * 2);
  }
  // PCM, one channel, 8000 samples and 16000 bytes a second, 2 bytes a sample, 16 bits: 16 bytes
  // in total, the length stated before it in the body.
  std::string fmt =
      le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16);
  std::string body = "WAVE" + std::string("fmt ") + le32(16) + fmt + "data" +
                     le32(static_cast<std::uint32_t>(data.size())) + data;
  // The RIFF size leaves out its own eight bytes: the body is 16036 bytes and the file 16044.
  return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// The href goes in without escaping, so callers must pass text that is valid inside an XML
// attribute.
std::string asx(const std::string& href) {
  return "<asx version=\"3.0\"><entry><ref href=\"" + href +
         "\"/></entry></asx>";
}

struct StatusCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // or underscores.
  const char* name;
  // A function rather than a path, so the file is made when its test runs and not while the table
  // is being built.
  std::function<std::string()> makeFile;  // returns the path to render
  HRESULT status;
};

std::string textFile(const std::string& name, const std::string& text) {
  std::string path = scratchPath(name);
  writeText(path, text);
  return path;
}

class RenderStatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(RenderStatusTest, FailsWithItsStatus) {
  const StatusCase& c = GetParam();
  std::string path = c.makeFile();
  FrameCollector collector(zedx::FileCaptureGraph::FORMAT_RGB24);
  // Constructing the graph has to succeed even for a missing or broken file; the failure is
  // reported by render().
  zedx::FileCaptureGraph graph(path);
  graph.setVideoCallback(&collector, zedx::FileCaptureGraph::FORMAT_RGB24);
  // The second render() in the message runs only when the comparison fails, so a passing case
  // renders once.
  EXPECT_EQ(graph.render(true), c.status)
      << zedx::HRException(graph.render(true), "").getMessage();
  EXPECT_EQ(graph.getVideoInfo(), nullptr);
  // After a failed render the graph must refuse to start and also count as finished; otherwise a
  // host polling for the end would wait forever.
  EXPECT_LT(graph.start(true), 0);
  EXPECT_TRUE(graph.isStreamFinished());
  EXPECT_THROW(graph.getDurationInSeconds(),
               zedx::DurationUnsupportedException);
  // Every status the graph returns is described in plain words.
  EXPECT_NE(std::string(zedx::HRException(c.status, "").getMessage())
                .rfind("Unknown error", 0),
            0u);
}

// Each row uses its own scratch name, so no case picks up another's file, and missing.avi stays
// absent because nothing here writes it.
const StatusCase kStatusCases[] = {
    {"Missing", [] { return scratchPath("missing.avi"); }, VFW_E_NOT_FOUND},
    {"Folder", [] { return scratchFolder(); }, zedx::ZEDX_E_NOT_REGULAR_FILE},
    {"EmptyFile", [] { return textFile("empty.avi", ""); },
     zedx::ZEDX_E_NOT_MEDIA_FILE},
    {"TextNamedAvi",
     [] { return textFile("text.avi", std::string(4000, 'q') + "\n"); },
     zedx::ZEDX_E_NOT_MEDIA_FILE},
    {"TextFile",
     [] { return textFile("notes.txt", "Just a few words of text.\n"); },
     zedx::ZEDX_E_NOT_MEDIA_FILE},
    // WAV is not a format the graph opens, whatever it holds.
    {"Wav", [] { return textFile("tone.wav", wavBytes()); },
     zedx::ZEDX_E_UNSUPPORTED_FORMAT},
    {"AudioOnlyAvi",
     [] {
       std::string path = scratchPath("audio-only.avi");
       // Copying just the audio of a working sample keeps the container valid, so the missing
       // video stream is what render() has to report.
       copyToContainer(sample("avi_mpeg4_60f_b2_audio").path, path, "avi",
                       StreamKinds::AudioOnly);
       return path;
     },
     zedx::ZEDX_E_NO_VIDEO_STREAM},
    {"UnknownCodec",
     [] {
       SampleSpec sampleSpec;
       sampleSpec.codec = VideoCodec::UnknownTag;
       sampleSpec.frames = 5;
       std::string path = scratchPath("unknown.avi");
       writeSample(sampleSpec, path);
       return path;
     },
     VFW_E_CANNOT_RENDER},
    {"AsxHttp",
     [] { return textFile("http.asx", asx("http://example.com/a.wmv")); },
     zedx::ZEDX_E_REMOTE_REFERENCE},
    {"AsxMms",
     [] { return textFile("mms.asx", asx("mms://example.com/a.wmv")); },
     zedx::ZEDX_E_REMOTE_REFERENCE},
    {"AsxMalformed",
     [] {
       // Neither ref nor entry is closed, so the file fails as a playlist before its target
       // matters. A well-formed playlist with a missing target gives VFW_E_NOT_FOUND instead.
       return textFile("broken.asx", "<asx><entry><ref href=\"a.wmv\"></asx>");
     },
     zedx::ZEDX_E_BAD_PLAYLIST},
    {"AsxWithoutEntry",
     [] { return textFile("empty.asx", "<asx version=\"3.0\"></asx>"); },
     zedx::ZEDX_E_BAD_PLAYLIST},
    {"AsxMissingTarget",
     [] { return textFile("dangling.asx", asx("nowhere.wmv")); },
     VFW_E_NOT_FOUND},
};

INSTANTIATE_TEST_SUITE_P(Files, RenderStatusTest,
                         testing::ValuesIn(kStatusCases),
                         [](const testing::TestParamInfo<StatusCase>& info) {
                           return std::string(info.param.name);
                         });

// The status alone does not say which codec is missing; after the failed render the graph still
// has to supply its four-character tag.
TEST(RenderStatus, AnUnknownCodecIsNamedByItsTag) {
  SampleSpec sampleSpec;
  sampleSpec.codec = VideoCodec::UnknownTag;
  sampleSpec.frames = 5;
  std::string path = scratchPath("unknown-named.avi");
  writeSample(sampleSpec, path);
  zedx::FileCaptureGraph graph(path);
  EXPECT_EQ(graph.render(true), VFW_E_CANNOT_RENDER);
  EXPECT_EQ(graph.getMissingCodecName(), "QFX9");
}

// A file cut short or overwritten in the middle: either a clear failure, or
// a run that ends as an end of stream with only correct frames.
struct DamageCase {
  const char* sample;
  const char* how;  // "cut" or "scribble"
};

class DamagedFileTest : public testing::TestWithParam<DamageCase> {};

// The kind of damage is part of the file name, so the cut and scribbled copies of one sample do
// not overwrite each other.
std::string damagedCopy(const Sample& s, const std::string& how) {
  std::string path =
      scratchPath(s.name + "-" + how + fileExtension(s.sampleSpec.container));
  if (how == "cut") {
    writeTruncatedCopy(s.path, path, 0.5);
    return path;
  }
  std::ifstream in(s.path, std::ios::binary);
  // The extra parentheses around the first iterator keep the compiler from reading this line as a
  // function declaration.
  std::string data((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  // Changes each seventh byte in the middle fifth and leaves the length, start and end alone. In a
  // file of 1,000,000 bytes that is 400,000 up to 600,000, about 28,600 bytes.
  for (std::size_t i = data.size() * 2 / 5; i < data.size() * 3 / 5; i += 7) {
    // Mixing in the offset varies the written value, and the result is the same on each run.
    data[i] = static_cast<char>(0xA5 ^ (i & 0xFF));
  }
  writeText(path, data);
  return path;
}

TEST_P(DamagedFileTest, EndsAsAnEndOfStream) {
  const Sample& s = sample(GetParam().sample);
  ASSERT_TRUE(s.error.empty()) << s.error;
  std::string path = damagedCopy(s, GetParam().how);
  FrameCollector collector(zedx::FileCaptureGraph::FORMAT_RGB24);
  zedx::FileCaptureGraph graph(path);
  graph.setVideoCallback(&collector, zedx::FileCaptureGraph::FORMAT_RGB24);
  HRESULT status = graph.render(true);
  // A refusal is an accepted outcome as long as its status has a real description; the rest
  // applies to files that did render.
  if (status < 0) {
    EXPECT_NE(std::string(zedx::HRException(status, "").getMessage())
                  .rfind("Unknown error", 0),
              0u);
    return;
  }
  const zedx::DXMediaInfo* info = graph.getVideoInfo();
  ASSERT_NE(info, nullptr);
  // The picture size is known only after render(), and the collector needs it before the run
  // delivers frames.
  collector.setSize(info->getVideoWidth(), info->getVideoHeight());
  HostRun run = runLikeHost(graph, collector);
  EXPECT_FALSE(run.leftWaiting);
  EXPECT_TRUE(run.finished);
  // A damaged file may have no countable length, so the exception is accepted; a number, once
  // stated, has to match the delivery.
  try {
    // A count the graph states must be what a run delivers.
    EXPECT_EQ(graph.getDurationInFrames(),
              static_cast<std::int64_t>(run.frames.size()));
  } catch (const zedx::DurationUnsupportedException&) {
  }
  // Overwritten bytes can spoil pictures anywhere after them, so scribbled files are checked for
  // how they end and not for their content.
  if (std::string(GetParam().how) == "cut") {
    // Up to the cut the frames are intact and in order.
    ASSERT_FALSE(run.frames.empty());
    // Leaves out the final delivered frame, which the cut may have damaged: with 30 frames, 0 to
    // 28 are compared. Writing n + 1 also avoids subtracting from an unsigned size.
    for (std::size_t n = 0; n + 1 < run.frames.size(); ++n) {
      EXPECT_EQ(run.frames[n].index,
                expectedIndex(s.sampleSpec, static_cast<std::int64_t>(n)))
          << "frame " << n;
    }
  }
  // Positioning inside a damaged file works or delivers nothing; it never
  // hangs.
  graph.setPositionInFrames(s.sampleSpec.frames / 2);
  // Runs the same graph again after its end and asks for one frame. Whether one arrives is left
  // open; only a hang fails.
  HostRun again = runLikeHost(graph, collector, 1);
  EXPECT_FALSE(again.leftWaiting);
}

const DamageCase kDamageCases[] = {
    {"avi_mpeg4_60f_b2_audio", "cut"},
    {"avi_mjpeg_40f", "cut"},
    {"avi_mpeg4_60f_repeat4", "cut"},
    {"mpg_mpeg1video_60f_b2_audio", "cut"},
    {"wmv_wmv2_60f_audio", "cut"},
    {"avi_mpeg4_60f_b2_audio", "scribble"},
    {"mpg_mpeg1video_60f_b2_audio", "scribble"},
    {"wmv_wmv2_60f_audio", "scribble"},
};

INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTest,
                         testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                           // The sample name alone would repeat, since some samples are both cut
                           // and scribbled, and GoogleTest rejects duplicate names.
                           return std::string(info.param.sample) + "_" +
                                  info.param.how;
                         });

}  // namespace
}  // namespace qf_test::graph
