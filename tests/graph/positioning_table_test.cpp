// Positioning on scripted streams: after a position by frame number or by a
// time an earlier run delivered, the frame asked for comes first, then the
// frames after it, each with its own picture; recent frames cost no seek,
// and a seek decodes from the key frame before its target only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame_source.h"
#include "scripted_stream.h"

namespace qf_test::graph {
namespace {

using zedx::av::FrameSource;

struct Shown {
  std::int64_t number;
  std::int64_t place;
  double seconds;
};

std::vector<Shown> deliver(FrameSource& source, std::int64_t count) {
  std::vector<Shown> shown;
  while (static_cast<std::int64_t>(shown.size()) < count &&
         source.prepare(0) == FrameSource::Step::Ready) {
    const zedx::av::FrameEntry& entry = source.current();
    shown.push_back({entry.number, placeOf(*entry.picture), entry.seconds});
    source.advance();
  }
  return shown;
}

struct PositionCase {
  const char* name;
  std::vector<ScriptedPacket> script;
  ScriptedStream::Options stream;
  FrameSource::Config source;
  std::int64_t frames;
  int gop;
  // Positioned by frame number (the container states its length).
  bool byFrames;
  // Time stamps restart: a time names one place only once it was read.
  bool restarts = false;
};

void PrintTo(const PositionCase& c, std::ostream* out) { *out << c.name; }

// Frame n shows the picture placed last at or before n among those with
// data (a frame without data repeats the one before it).
std::int64_t expectedPlace(const std::vector<ScriptedPacket>& script,
                           std::int64_t n) {
  std::int64_t best = -1;
  for (const ScriptedPacket& p : script) {
    if (p.size > 0 && p.place <= n && p.place > best) best = p.place;
  }
  return best;
}

// The place of the last key frame with data at or before frame n.
std::int64_t keyBefore(const std::vector<ScriptedPacket>& script,
                       std::int64_t n) {
  std::int64_t best = 0;
  for (const ScriptedPacket& p : script) {
    if (p.key && p.size > 0 && p.place <= n && p.place > best) best = p.place;
  }
  return best;
}

ScriptedStream::Options streamOptions(AVRational timeBase, int delay,
                                      bool indexed) {
  ScriptedStream::Options options;
  options.timeBase = timeBase;
  options.delay = delay;
  options.indexed = indexed;
  return options;
}

FrameSource::Config sourceConfig(bool byFrames, std::int64_t frames) {
  FrameSource::Config config;
  config.framesByTime = byFrames;
  if (byFrames) config.frameCount = frames;
  config.frameRate = {25, 1};
  config.ringCapacity = 10;
  return config;
}

AviShape avi(int frames, int bframes, int repeatEvery,
             bool firstKeyPts = false) {
  AviShape shape;
  shape.firstKeyPts = firstKeyPts;
  shape.frames = frames;
  shape.bframes = bframes;
  shape.repeatEvery = repeatEvery;
  shape.bFramePts = bframes > 0;
  return shape;
}

ProgramShape program(int frames, int bframes,
                     std::vector<std::int64_t> sceneCuts = {}) {
  ProgramShape shape;
  shape.frames = frames;
  shape.bframes = bframes;
  shape.sceneCuts = std::move(sceneCuts);
  return shape;
}

std::vector<PositionCase> positionCases() {
  const AVRational avi25{1, 25};
  const AVRational ticks90k{1, 90000};
  return {
      // The last key frame comes before the B-frames shown before it.
      {"AviBFrames", aviScript(avi(61, 2, 0)), streamOptions(avi25, 1, true),
       sourceConfig(true, 61), 61, 12, true},
      {"AviRepeats", aviScript(avi(60, 0, 4)), streamOptions(avi25, 0, true),
       sourceConfig(true, 60), 60, 12, true},
      // MPEG-1 video: a picture held back with or without B-frames.
      {"AviDelay", aviScript(avi(60, 0, 0, true)),
       streamOptions(avi25, 1, true), sourceConfig(true, 60), 60, 12, true},
      {"AviDelayAndRepeats", aviScript(avi(60, 0, 5, true)),
       streamOptions(avi25, 1, true), sourceConfig(true, 60), 60, 12, true},
      {"AviTwoHeldBack", aviScript(avi(60, 3, 0)),
       streamOptions(avi25, 2, true), sourceConfig(true, 60), 60, 12, true},
      {"ProgramBFrames", programScript(program(60, 2)),
       streamOptions(ticks90k, 1, false), sourceConfig(false, 60), 60, 12,
       false},
      // Key frames at scene cuts between the regular ones, which a key frame
      // read earlier does not reveal.
      {"ProgramSceneCuts", programScript(program(60, 0, {17, 29, 41, 43})),
       streamOptions(ticks90k, 0, false), sourceConfig(false, 60), 60, 12,
       false},
      {"ProgramBFramesSceneCuts", programScript(program(60, 2, {18, 27, 39})),
       streamOptions(ticks90k, 1, false), sourceConfig(false, 60), 60, 12,
       false},
      // Time stamps that restart half-way: the demuxer's own seek by time
      // lands in the wrong half.
      {"ProgramRestart",
       joined(programScript(program(36, 2)), programScript(program(36, 2))),
       streamOptions(ticks90k, 1, false), sourceConfig(false, 72), 72, 12,
       false, true},
  };
}

// Key frames, the frames on either side, the ends and a few others, in an
// order that jumps back and forth.
std::vector<std::int64_t> targets(std::int64_t frames, std::int64_t gop) {
  const std::int64_t last = frames - 1;
  std::vector<std::int64_t> list = {
      last,        0,        gop + 1,     gop,     gop - 1,
      2 * gop + 1, 7,        2 * gop - 1, 2 * gop, last / 2 + 3,
      1,           last - 1, 2,           last,    3};
  list.erase(std::remove_if(list.begin(), list.end(),
                            [last](std::int64_t n) { return n > last; }),
             list.end());
  return list;
}

class PositionTableTest : public testing::TestWithParam<PositionCase> {
 protected:
  void SetUp() override {
    const PositionCase& c = GetParam();
    stream = std::make_unique<ScriptedStream>(c.script, c.stream);
    source = std::make_unique<FrameSource>(*stream, c.source);
    ASSERT_TRUE(source->begin());
  }
  void expectFrames(const std::vector<Shown>& shown, std::int64_t from) {
    const PositionCase& c = GetParam();
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const std::int64_t n = from + static_cast<std::int64_t>(i);
      EXPECT_EQ(shown[i].number, n) << "from " << from;
      EXPECT_EQ(shown[i].place, expectedPlace(c.script, n)) << "frame " << n;
    }
  }

  std::unique_ptr<ScriptedStream> stream;
  std::unique_ptr<FrameSource> source;
};

// Only streams whose container states their length are positioned by frame.
class FramePositionTest : public PositionTableTest {};

TEST_P(FramePositionTest, AFramePositionDeliversThatFrameAndThoseAfterIt) {
  const PositionCase& c = GetParam();
  for (std::int64_t n : targets(c.frames, c.gop)) {
    source->positionAtFrame(n);
    const std::vector<Shown> shown = deliver(*source, 3);
    ASSERT_EQ(static_cast<std::int64_t>(shown.size()),
              std::min<std::int64_t>(3, c.frames - n))
        << "frame " << n;
    expectFrames(shown, n);
    EXPECT_DOUBLE_EQ(shown.front().seconds, static_cast<double>(n) / 25);
  }
  source->positionAtFrame(c.frames);
  EXPECT_TRUE(deliver(*source, 1).empty());
}

TEST_P(PositionTableTest, ATimeDeliveredEarlierDeliversThatFrameAgain) {
  const PositionCase& c = GetParam();
  const std::vector<Shown> all = deliver(*source, c.frames + 10);
  ASSERT_EQ(static_cast<std::int64_t>(all.size()), c.frames);
  expectFrames(all, 0);
  const double halfFrame = 0.5 / 25;
  for (std::int64_t n : targets(c.frames, c.gop)) {
    const double at = all[static_cast<std::size_t>(n)].seconds;
    for (double seconds : {at, at + halfFrame}) {
      source->positionAtSeconds(seconds);
      const std::vector<Shown> shown = deliver(*source, 2);
      ASSERT_FALSE(shown.empty()) << "at " << seconds;
      expectFrames(shown, n);
      EXPECT_EQ(shown.front().seconds, at);
    }
  }
}

TEST_P(PositionTableTest, RecentFramesCostNoSeekAndASeekStartsAtTheKeyBefore) {
  const PositionCase& c = GetParam();
  const std::int64_t gop = c.gop;
  auto position = [&](std::int64_t n) {
    if (c.byFrames) {
      source->positionAtFrame(n);
    } else {
      source->positionAtSeconds(static_cast<double>(n) / 25);
    }
  };
  // Played to the end once, so that every key frame is known; stepping back
  // a few frames is served from the recent frames.
  ASSERT_EQ(static_cast<std::int64_t>(deliver(*source, c.frames + 1).size()),
            c.frames);
  const std::int64_t recent = c.frames - 3;
  int seeks = stream->seeks();
  position(recent);
  expectFrames(deliver(*source, 1), recent);
  EXPECT_EQ(stream->seeks(), seeks);

  // Further back, a seek: decoding starts at the key frame before the
  // target (plus what the decoder holds back and the B-frames it then
  // drops); reading on into the next GOP then costs no seek.
  for (std::int64_t target : {2 * gop + 5, gop, std::int64_t{3}, gop + 2}) {
    ASSERT_LT(target, c.frames);
    seeks = stream->seeks();
    const int decodedBefore = stream->decoded();
    position(target);
    expectFrames(deliver(*source, 1), target);
    EXPECT_GT(stream->seeks(), seeks) << "frame " << target;
    EXPECT_LE(stream->decoded() - decodedBefore,
              target - keyBefore(c.script, target) + 2 + c.stream.delay)
        << "frame " << target;
  }
  seeks = stream->seeks();
  expectFrames(deliver(*source, gop), gop + 3);
  EXPECT_EQ(stream->seeks(), seeks);
}

// Reads in a fresh stream, jumping back and forth, each a single frame as
// a host reading at random asks for: none decodes from before the key frame
// its target needs, neither by a seek to an earlier key frame nor by decoding
// on from the previous read across the target's own key frame.
class FreshPositionTest : public PositionTableTest {};

TEST_P(FreshPositionTest, EveryReadDecodesFromTheKeyFrameBeforeItsTarget) {
  const PositionCase& c = GetParam();
  const std::int64_t gop = c.gop;
  auto position = [&](std::int64_t n) {
    if (c.byFrames) {
      source->positionAtFrame(n);
    } else {
      source->positionAtSeconds(static_cast<double>(n) / 25);
    }
  };
  for (std::int64_t target :
       {gop + 1, gop + 2, gop + 6, std::int64_t{5}, 3 * gop + 4, gop + 8,
        2 * gop + 6, 3 * gop + 9, c.frames - 1, 2 * gop + 4, 2 * gop + 5,
        3 * gop - 2, 3 * gop + 1, std::int64_t{3}, 3 * gop + 7}) {
    ASSERT_LT(target, c.frames);
    const int decodedBefore = stream->decoded();
    position(target);
    expectFrames(deliver(*source, 1), target);
    EXPECT_LE(stream->decoded() - decodedBefore,
              target - keyBefore(c.script, target) + 1 + c.stream.delay)
        << "frame " << target;
  }
}

std::string caseName(const testing::TestParamInfo<PositionCase>& info) {
  return info.param.name;
}

std::vector<PositionCase> frameCases() {
  std::vector<PositionCase> cases = positionCases();
  cases.erase(std::remove_if(cases.begin(), cases.end(),
                             [](const PositionCase& c) { return !c.byFrames; }),
              cases.end());
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Scripts, PositionTableTest,
                         testing::ValuesIn(positionCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Scripts, FramePositionTest,
                         testing::ValuesIn(frameCases()), caseName);

// Fresh streams: program streams' key frames show only as they are read,
// an AVI's index names them all. Restarting time stamps are left out: there
// a time names one place only once it was read.
std::vector<PositionCase> freshCases() {
  std::vector<PositionCase> cases = positionCases();
  cases.erase(std::remove_if(cases.begin(), cases.end(),
                             [](const PositionCase& c) { return c.restarts; }),
              cases.end());
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Scripts, FreshPositionTest,
                         testing::ValuesIn(freshCases()), caseName);

}  // namespace
}  // namespace qf_test::graph
