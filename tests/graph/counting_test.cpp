// Counting runs (a callback that never looks at pixels) against decoding
// runs: where the graph counts without decoding, the frames it hands out,
// each with its seconds, must be exactly those a decoding run hands out, on
// every catalogue sample and on joined and damaged files, so that reads by
// the times a count recorded land on the right frames. Opening and such a
// count start none of the decoder's threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "frame_collector.h"
#include "qf_ext/graph_statistics.h"
#include "sample_test.h"
#include "samples.h"
#include "tests/support/file_bytes.h"
#include "tests/support/process_threads.h"
#include "tests/support/sample_catalogue.h"
#include "tools/samples/foreign_files.h"

namespace qf_test::graph {
namespace {

using Statistics = qf_ext::GraphStatistics;

struct Played {
  std::vector<Delivered> frames;
  // What the run cost, from the rendered graph on.
  std::int64_t framesDecoded = 0;
};

// Every frame from the start, by a graph of its own.
Played playAll(const std::string& path, Reading reading) {
  Played played;
  OpenGraph open =
      openGraph(path, zedx::FileCaptureGraph::FORMAT_RGB24, reading);
  if (!open.graph) return played;
  const Statistics before = qf_ext::graphStatistics(*open.graph);
  HostRun run = runLikeHost(*open.graph, *open.collector);
  EXPECT_TRUE(run.finished);
  EXPECT_FALSE(run.leftWaiting);
  played.frames = run.frames;
  played.framesDecoded =
      qf_ext::graphStatistics(*open.graph).framesDecoded - before.framesDecoded;
  return played;
}

void expectSameFrames(const std::vector<Delivered>& counted,
                      const std::vector<Delivered>& decoded) {
  ASSERT_EQ(counted.size(), decoded.size());
  for (std::size_t n = 0; n < counted.size(); ++n) {
    // Bit for bit: a read by a recorded time must find the same frame.
    EXPECT_EQ(counted[n].seconds, decoded[n].seconds) << "frame " << n;
  }
}

// The streams whose count needs no picture decoded: no reordering, one
// picture per packet, time stamps carried by each packet.
bool countsWithoutDecoding(const SampleSpec& spec) {
  if (spec.container == Container::Avi) return false;
  return spec.codec != VideoCodec::Mpeg1Video || spec.bframes == 0;
}

class CountingTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    current = &sample(GetParam());
    ASSERT_TRUE(current->error.empty()) << current->error;
  }
  const Sample& file() const { return *current; }

 private:
  const Sample* current = nullptr;
};

TEST_P(CountingTest, ACountHandsOutTheFramesADecodingRunDoes) {
  const SampleSpec& spec = file().sampleSpec;
  const Played decoded = playAll(file().path, Reading::Stamp);
  // Every frame the file holds (their pixels are checked elsewhere).
  ASSERT_EQ(static_cast<int>(decoded.frames.size()), spec.frames);
  const Played counted = playAll(file().path, Reading::CountOnly);
  expectSameFrames(counted.frames, decoded.frames);
  if (countsWithoutDecoding(spec)) {
    EXPECT_EQ(counted.framesDecoded, 0);
  }
}

TEST_P(CountingTest, ReadsByTheTimesACountGaveFindTheirFrames) {
  const SampleSpec& spec = file().sampleSpec;
  // The long files only make this slow; the count itself is checked on
  // them above.
  if (spec.frames > 1000) GTEST_SKIP() << "long file";
  const Played decoded = playAll(file().path, Reading::Stamp);
  ASSERT_EQ(static_cast<int>(decoded.frames.size()), spec.frames);
  OpenGraph open = openGraph(file().path, zedx::FileCaptureGraph::FORMAT_RGB24,
                             Reading::CountOnly);
  ASSERT_TRUE(open.graph);
  const std::vector<Delivered> counted =
      runLikeHost(*open.graph, *open.collector).frames;
  ASSERT_EQ(static_cast<int>(counted.size()), spec.frames);

  // The same graph, now for pictures, as the reader reads after a count.
  FrameCollector reader(zedx::FileCaptureGraph::FORMAT_RGB24);
  const zedx::DXMediaInfo* info = open.graph->getVideoInfo();
  ASSERT_NE(info, nullptr);
  reader.setSize(info->getVideoWidth(), info->getVideoHeight());
  open.graph->setVideoCallback(&reader, zedx::FileCaptureGraph::FORMAT_RGB24);
  const std::int64_t last = spec.frames - 1;
  for (std::int64_t frame :
       {last, std::int64_t{0}, last / 2, std::int64_t{1}, last / 2 + 1}) {
    SCOPED_TRACE(frame);
    const Delivered& wanted = counted[static_cast<std::size_t>(frame)];
    open.graph->setPositionInSeconds(wanted.seconds);
    HostRun run = runLikeHost(*open.graph, reader, 2);
    ASSERT_FALSE(run.frames.empty());
    // The picture a decoding run gives there.
    EXPECT_EQ(run.frames.front().index,
              decoded.frames[static_cast<std::size_t>(frame)].index);
    EXPECT_EQ(run.frames.front().seconds, wanted.seconds);
  }
  // A run straight after the count, with no position: nothing is left.
  open.graph->setVideoCallback(open.collector.get(),
                               zedx::FileCaptureGraph::FORMAT_RGB24);
  open.graph->setPositionInSeconds(counted[1].seconds);
  HostRun again = runLikeHost(*open.graph, *open.collector);
  ASSERT_EQ(again.frames.size(), counted.size() - 1);
  EXPECT_EQ(again.frames.back().seconds, counted.back().seconds);
  HostRun after = runLikeHost(*open.graph, *open.collector);
  EXPECT_TRUE(after.frames.empty());
  EXPECT_TRUE(after.finishedAtStart);
}

// Every catalogue sample a decoder exists for.
// Every decodable sample but the few made long only so that a count takes
// seconds (for the cancel tests): they add no way of numbering, and a
// decoding run of each costs more than all the others together.
std::vector<std::string> decodableSamples() {
  constexpr int kLongSample = 1000;
  std::vector<std::string> names;
  for (const std::string& name : catalogueNames()) {
    const SampleSpec spec = catalogueSample(name);
    if (spec.codec != VideoCodec::UnknownTag && spec.frames <= kLongSample) {
      names.push_back(name);
    }
  }
  return names;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CountingTest,
                         testing::ValuesIn(decodableSamples()), sampleName);

using Bytes = std::string;

// Eight bytes flipped at each of `places` places spread over the file after
// its first tenth: broken picture headers and data, lost packets.
void writeDamaged(const SampleSpec& whole, const std::string& path,
                  int places) {
  writeSample(whole, path);
  Bytes bytes = readBytes(path);
  const std::size_t from = bytes.size() / 10;
  const std::size_t step = (bytes.size() - from) / (places + 1);
  for (int i = 1; i <= places; ++i) {
    const std::size_t at = from + static_cast<std::size_t>(i) * step;
    for (std::size_t b = at; b < at + 8 && b < bytes.size(); ++b) {
      bytes[b] = static_cast<char>(bytes[b] ^ 0x5A);
    }
  }
  writeBytes(path, bytes);
}

// Parts of the spec's length joined, one letter a part: C clean, D its
// sequence header damaged (what follows the header is not zero), H its
// height stated as 53.
void writeJoinedHeaders(const SampleSpec& part, const std::string& path,
                        const std::string& kinds) {
  writeSample(part, path);
  const Bytes clean = readBytes(path);
  const std::size_t header = clean.find(Bytes("\0\0\1\xB3", 4));
  ASSERT_NE(header, Bytes::npos);
  Bytes joined;
  for (char kind : kinds) {
    Bytes bytes = clean;
    if (kind == 'D') {
      bytes[header + 12] = static_cast<char>(0xFF);
      bytes[header + 13] = 0x04;
    } else if (kind == 'H') {
      bytes[header + 6] = 0x35;
    }
    joined += bytes;
  }
  writeBytes(path, joined);
}

struct Variant {
  const char* name;
  SampleSpec spec;
  int joinedParts;   // 0: not joined
  int damagePlaces;  // 0: not damaged
  // Joined parts of spec with their sequence headers changed (see
  // writeJoinedHeaders); null: none.
  const char* headers = nullptr;
  // ASF: its data packet packetRepeatedAt overwritten by packetRepeated
  // (writeAsfPacketRepeated), so that the time stamps jump back; 0: none.
  int packetRepeatedAt = 0;
  int packetRepeated = 0;
};

void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

const SampleBuilder kMpg(Container::Mpeg1, VideoCodec::Mpeg1Video);
const SampleBuilder kWmv(Container::Wmv, VideoCodec::Wmv2);
const SampleBuilder kAsf(Container::Asf, VideoCodec::Wmv2);

const Variant kVariants[] = {
    {"MpegJoined", kMpg.size(160, 120).frames(72), 2, 0},
    {"MpegJoinedThrice", kMpg.size(160, 120).frames(75).audio(), 3, 0},
    {"MpegJoinedWithBFrames", kMpg.size(160, 120).frames(72).bframes(2), 2, 0},
    {"MpegDamaged", kMpg.size(160, 120).frames(90), 0, 6},
    {"MpegDamagedOften", kMpg.size(160, 120).frames(90).audio(), 0, 40},
    {"MpegDamagedWithBFrames", kMpg.size(160, 120).frames(90).bframes(2), 0, 6},
    {"MpegJoinedDamaged", kMpg.size(160, 120).frames(90), 3, 5},
    {"WmvJoined", kWmv.size(160, 120).frames(60), 2, 0},
    {"WmvDamaged", kWmv.size(160, 120).frames(90), 0, 6},
    {"AsfDamagedOften", kAsf.size(160, 120).frames(90).audio(), 0, 40},
    {"MpegJoinedHeadersDamaged", kMpg.size(64, 48).frames(5).gop(5), 0, 0,
     "DCCHDCCHC"},
    {"MpegJoinedHeightChanged", kMpg.size(64, 48).frames(5).gop(5), 0, 0,
     "CCHCC"},
    // The first data packet again in place of the second: the time stamps
    // jump back to the start.
    {"WmvStampsJumpBackToTheStart", kWmv.size(64, 48).rate(25, 3).frames(8), 0,
     0, nullptr, 1, 0},
    {"AsfStampsJumpBackToTheStart", kAsf.size(64, 48).frames(30).audio(), 0, 0,
     nullptr, 1, 0},
    {"AsfStampsJumpBack", kAsf.size(64, 48).rate(25, 3).frames(8).audio(), 0, 0,
     nullptr, 3, 1},
    {"WmvStampsJumpBackLate", kWmv.size(160, 120).frames(60), 0, 0, nullptr, 40,
     38},
};

class DamagedCountingTest : public testing::TestWithParam<Variant> {};

TEST_P(DamagedCountingTest, ACountHandsOutTheFramesADecodingRunDoes) {
  const Variant& v = GetParam();
  const std::string path = scratchPath(std::string("counted_") + v.name +
                                       fileExtension(v.spec.container));
  if (v.headers != nullptr) {
    writeJoinedHeaders(v.spec, path, v.headers);
  } else if (v.packetRepeatedAt > 0) {
    const std::string clean = path + ".clean";
    writeSample(v.spec, clean);
    writeAsfPacketRepeated(clean, path, v.packetRepeatedAt, v.packetRepeated);
    std::filesystem::remove(clean);
  } else if (v.joinedParts > 0) {
    writeJoined(v.spec, v.joinedParts, path);
    if (v.damagePlaces > 0) {
      Bytes bytes = readBytes(path);
      const std::size_t step = bytes.size() / (v.damagePlaces + 1);
      for (int i = 1; i <= v.damagePlaces; ++i) {
        bytes[static_cast<std::size_t>(i) * step] ^= 0x5A;
      }
      writeBytes(path, bytes);
    }
  } else {
    writeDamaged(v.spec, path, v.damagePlaces);
  }
  const Played decoded = playAll(path, Reading::Stamp);
  ASSERT_FALSE(decoded.frames.empty());
  const Played counted = playAll(path, Reading::CountOnly);
  expectSameFrames(counted.frames, decoded.frames);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedCountingTest,
                         testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant>& info) {
                           return std::string(info.param.name);
                         });

TEST(DecoderThreads, NeitherOpeningNorACountWithoutDecodingStartsThem) {
  // Threads a runtime starts with the process's first thread of its own
  // (a sanitizer's) are there before the graph's.
  std::thread([] {}).join();
  for (const char* name :
       {"avi_h264_192x144_50f_b3_audio", "avi_mpeg4_60f_b2_audio",
        "avi_mjpeg_40f", "mpg_mpeg1video_64x48_20f", "wmv_wmv2_30fps_60f",
        "asx_wmv2_160x120_40f"}) {
    SCOPED_TRACE(name);
    const Sample& s = sample(name);
    ASSERT_TRUE(s.error.empty()) << s.error;
    const int before = processThreads();
    OpenGraph open = openGraph(s.path, zedx::FileCaptureGraph::FORMAT_RGB24,
                               Reading::CountOnly);
    ASSERT_TRUE(open.graph);
    EXPECT_EQ(processThreads(), before) << "after opening";
    if (countsWithoutDecoding(s.sampleSpec)) {
      open.collector->setProbe([&] {
        // The graph's own three threads run; no decoder thread beside them.
        EXPECT_LE(processThreads(), before + 3);
      });
      HostRun run = runLikeHost(*open.graph, *open.collector);
      EXPECT_EQ(static_cast<int>(run.frames.size()), s.sampleSpec.frames);
      // The graph keeps its own three for its next run.
      EXPECT_LE(processThreads(), before + 3) << "after the count";
    }
  }
}

// The scan of a count without decoding runs on the decoding thread, so a
// stop right after the start (a host's cancel) ends it within the file,
// and a later count is whole.
TEST(CountWithoutDecoding, AStopInterruptsTheScan) {
  const Sample& s = sample("wmv_wmv2_64x48_30fps_20000f");
  ASSERT_TRUE(s.error.empty()) << s.error;
  ASSERT_TRUE(countsWithoutDecoding(s.sampleSpec));
  OpenGraph open = openGraph(s.path, zedx::FileCaptureGraph::FORMAT_RGB24,
                             Reading::CountOnly);
  ASSERT_TRUE(open.graph);
  zedx::FileCaptureGraph& graph = *open.graph;
  const auto before = qf_ext::graphStatistics(graph).packetsRead;
  ASSERT_TRUE(SUCCEEDED(graph.start(false)));
  ASSERT_TRUE(SUCCEEDED(graph.stop()));
  EXPECT_LT(qf_ext::graphStatistics(graph).packetsRead - before,
            s.sampleSpec.frames);

  graph.setPositionInFrames(0);
  HostRun run = runLikeHost(graph, *open.collector);
  EXPECT_EQ(static_cast<std::int64_t>(run.frames.size()), s.sampleSpec.frames);
}

}  // namespace
}  // namespace qf_test::graph
