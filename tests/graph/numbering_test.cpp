// Frame numbering on scripted streams: every frame gets its place in
// presentation order, its picture and its time, whatever the decoder holds
// back and whichever time stamps the packets carry.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame_numbering.h"
#include "scripted_stream.h"

namespace qf_test::graph {
namespace {

using zedx::av::FrameNumbering;
using zedx::av::StreamEvent;

struct Shown {
  std::int64_t number;
  std::int64_t place;  // of the picture shown
  double seconds;
};

// Pulls the whole stream through the numbering, as the frame source does.
std::vector<Shown> numberAll(ScriptedStream& stream,
                             const FrameNumbering::Config& config) {
  FrameNumbering numbering(config);
  zedx::av::FramePtr picture = zedx::av::makeFrame();
  std::vector<Shown> shown;
  std::int64_t lastPlace = -1;
  for (int guard = 0; guard < 100000; ++guard) {
    if (auto frame = numbering.next()) {
      if (!frame->repeat) {
        numbering.takePicture(picture.get());
        lastPlace = placeOf(*picture);
        av_frame_unref(picture.get());
      }
      shown.push_back({frame->number, lastPlace, frame->seconds});
      continue;
    }
    if (numbering.streamEnded()) break;
    StreamEvent event = stream.next();
    switch (event.kind) {
      case StreamEvent::Kind::Packet:
        numbering.packet(event);
        break;
      case StreamEvent::Kind::Picture:
        numbering.picture(event);
        break;
      case StreamEvent::Kind::End:
        numbering.end(event);
        break;
      case StreamEvent::Kind::Interrupted:
        ADD_FAILURE() << "a script is never interrupted";
        return shown;
    }
  }
  return shown;
}

struct NumberingCase {
  const char* name;
  std::vector<ScriptedPacket> script;
  ScriptedStream::Options stream;
  FrameNumbering::Config numbering;
  // The frames expected: 0 .. frames - 1, frame n showing the picture
  // placed last at or before it among those with data, at n / rate seconds
  // (rate: frames per second of the time base's ticks).
  std::int64_t frames;
  double ticksPerFrame;
  double ticksPerSecond;
};

void PrintTo(const NumberingCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::int64_t> dataPlaces(const std::vector<ScriptedPacket>& s) {
  std::vector<std::int64_t> places;
  for (const ScriptedPacket& p : s) {
    if (p.size > 0) places.push_back(p.place);
  }
  return places;
}

std::int64_t shownPlace(const std::vector<std::int64_t>& places,
                        std::int64_t n) {
  std::int64_t best = -1;
  for (std::int64_t place : places) {
    if (place <= n && place > best) best = place;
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

FrameNumbering::Config aviNumbering(std::int64_t frameCount = 0) {
  FrameNumbering::Config config;
  config.timeBase = {1, 25};
  config.frameRate = {25, 1};
  config.framesByTime = true;
  if (frameCount > 0) config.frameCount = frameCount;
  return config;
}

FrameNumbering::Config aviIndexed(std::int64_t entries) {
  FrameNumbering::Config config = aviNumbering();
  config.indexedFrames = entries;
  return config;
}

FrameNumbering::Config programNumbering() {
  FrameNumbering::Config config;
  config.timeBase = {1, 90000};
  config.frameRate = {25, 1};
  return config;
}

AviShape avi(int frames, int bframes, int repeatEvery, bool firstKeyPts,
             bool bFramePts) {
  AviShape shape;
  shape.frames = frames;
  shape.bframes = bframes;
  shape.repeatEvery = repeatEvery;
  shape.firstKeyPts = firstKeyPts;
  shape.bFramePts = bFramePts;
  return shape;
}

ProgramShape program(int frames, int bframes, std::int64_t firstPts = 48600) {
  ProgramShape shape;
  shape.frames = frames;
  shape.bframes = bframes;
  shape.firstPts = firstPts;
  return shape;
}

std::vector<NumberingCase> numberingCases() {
  const AVRational avi25{1, 25};
  const AVRational ticks90k{1, 90000};
  return {
      // Intra only (MJPEG): each picture comes out as it goes in.
      {"AviIntra", aviScript(avi(30, 0, 0, false, false)),
       streamOptions(avi25, 0, true), aviNumbering(), 30, 1, 25},
      // MPEG-4 part 2 with B-frames: one picture held back, presentation
      // time stamps guessed for the B-frames only.
      {"AviBFrames", aviScript(avi(30, 2, 0, false, true)),
       streamOptions(avi25, 1, true), aviNumbering(), 30, 1, 25},
      // Index entries without data repeat the previous picture.
      {"AviRepeats", aviScript(avi(30, 0, 4, false, false)),
       streamOptions(avi25, 0, true), aviNumbering(), 30, 1, 25},
      // The last entries have no data: they are frames all the same.
      {"AviTrailingRepeats", aviScript(avi(32, 0, 4, false, false)),
       streamOptions(avi25, 0, true), aviNumbering(32), 32, 1, 25},
      // MPEG-1 video: the decoder holds one picture back although there are
      // no B-frames, and only the first key frame has a guessed pts.
      {"AviDelayWithoutBFrames", aviScript(avi(30, 0, 0, true, false)),
       streamOptions(avi25, 1, true), aviNumbering(), 30, 1, 25},
      {"AviDelayAndBFrames", aviScript(avi(30, 2, 0, true, true)),
       streamOptions(avi25, 1, true), aviNumbering(), 30, 1, 25},
      // Entries without data behind a decoder's delay: the picture
      // released by the packet after a gap is still the one before it.
      {"AviDelayAndRepeats", aviScript(avi(30, 0, 4, true, false)),
       streamOptions(avi25, 1, true), aviNumbering(), 30, 1, 25},
      // H.264 with pyramids of B-frames: two pictures held back, no
      // presentation times at all.
      {"AviTwoHeldBack", aviScript(avi(40, 3, 0, false, false)),
       streamOptions(avi25, 2, true), aviNumbering(), 40, 1, 25},
      // The header's count is not believed, the index's entries tell how
      // many repeats follow the last picture; none is made up beyond them.
      {"AviTrailingRepeatsFromTheIndex", aviScript(avi(32, 0, 4, false, false)),
       streamOptions(avi25, 0, true), aviIndexed(32), 32, 1, 25},
      {"AviNothingBeyondTheIndex", aviScript(avi(30, 0, 0, false, false)),
       streamOptions(avi25, 0, true), aviIndexed(30), 30, 1, 25},
      // An MPEG program stream with B-frames: real presentation times.
      {"ProgramBFrames", programScript(program(30, 2)),
       streamOptions(ticks90k, 1, false), programNumbering(), 30, 3600, 90000},
      // Two program streams joined with cat: the time stamps restart, the
      // frames' times go on.
      {"ProgramRestart",
       joined(programScript(program(30, 2)), programScript(program(30, 2))),
       streamOptions(ticks90k, 1, false), programNumbering(), 60, 3600, 90000},
      // The second part's stamps an hour ahead: a restart too, not a pause.
      {"ProgramJumpForward",
       joined(programScript(program(30, 2)),
              programScript(program(30, 2, 48600 + 3600 * 90000))),
       streamOptions(ticks90k, 1, false), programNumbering(), 60, 3600, 90000},
      {"ProgramIntra", programScript(program(30, 0)),
       streamOptions(ticks90k, 0, false), programNumbering(), 30, 3600, 90000},
  };
}

class NumberingTest : public testing::TestWithParam<NumberingCase> {};

TEST_P(NumberingTest, EveryFrameHasItsPlaceItsPictureAndItsTime) {
  const NumberingCase& c = GetParam();
  ScriptedStream stream(c.script, c.stream);
  const std::vector<Shown> shown = numberAll(stream, c.numbering);
  const std::vector<std::int64_t> places = dataPlaces(c.script);
  ASSERT_EQ(static_cast<std::int64_t>(shown.size()), c.frames);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto n = static_cast<std::int64_t>(i);
    SCOPED_TRACE("frame " + std::to_string(n));
    EXPECT_EQ(shown[i].number, n);
    EXPECT_EQ(shown[i].place, shownPlace(places, n));
    EXPECT_DOUBLE_EQ(shown[i].seconds, static_cast<double>(n) *
                                           c.ticksPerFrame / c.ticksPerSecond);
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, NumberingTest,
                         testing::ValuesIn(numberingCases()),
                         [](const testing::TestParamInfo<NumberingCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qf_test::graph
