// A decoded stream from a script instead of a file: packets in decoding
// order, each with its time stamps, key flag, size and the place in
// presentation order of the picture it holds, and a model of a decoder that
// holds `delay` pictures back and returns them in presentation order, as
// FFmpeg's decoders do:
//  - a picture carries its packet's pts; the decoding time stamp it reports
//    is that of the packet that made the decoder return it (none while
//    draining); the best guess is the pts, else that decoding time stamp;
//  - packets without data (AVI index entries without data) never reach the
//    decoder, as FFmpeg's AVI demuxer does not hand them out;
//  - after a seek, pictures that come before their key frame in
//    presentation order (the leading B-frames of an open GOP) are dropped.
// Every picture is a tiny grey frame whose opaque field names its place.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <vector>

#include "decoded_stream.h"

namespace qf_test::graph {

struct ScriptedPacket {
  std::int64_t dts = AV_NOPTS_VALUE;
  std::int64_t pts = AV_NOPTS_VALUE;
  bool key = false;
  int size = 1000;
  // The picture's place in presentation order, 0 for the stream's first.
  std::int64_t place = 0;
  // Ignored by the decoder (a damaged packet): no picture comes of it.
  bool broken = false;
};

// The place of the picture a frame shows, from its opaque field.
std::int64_t placeOf(const AVFrame& picture);

class ScriptedStream final : public zedx::av::DecodedStream {
 public:
  struct Options {
    AVRational timeBase{1, 25};
    int delay = 0;
    // Seeks and indexedKeyAtOrBefore look key frames up by decoding time
    // stamp, like FFmpeg's AVI index; without an index a seek still lands
    // on the key frame at or before the time asked for, the last such in
    // the file where time stamps restart (as FFmpeg's index keeps the last
    // packet it saw for a time stamp).
    bool indexed = false;
  };

  ScriptedStream(std::vector<ScriptedPacket> packets, const Options& options);

  AVRational timeBase() const override { return options.timeBase; }
  zedx::av::StreamEvent next() override;
  bool seek(std::int64_t ts, std::int64_t keyPts) override;
  // Exact: a packet's position is its place in the script.
  bool seekToPosition(std::int64_t pos, std::int64_t keyPts) override;
  bool wasInterrupted() const override { return false; }
  std::int64_t firstPacketTs() const override { return firstTs; }
  bool hasIndex() const override { return options.indexed; }
  std::optional<std::int64_t> indexedKeyAtOrBefore(
      std::int64_t ts) const override;

  int seeks() const { return seekCount; }
  // Pictures the decoder returned so far.
  int decoded() const { return decodedCount; }

 private:
  struct Held {
    std::int64_t place;
    std::size_t packet;
    bool operator<(const Held& other) const { return place < other.place; }
  };
  struct Returned {
    Held held;
    std::int64_t dts;  // of the packet that made the decoder return it
  };
  zedx::av::StreamEvent pictureEvent(const Returned& returned);
  std::optional<std::size_t> keyAtOrBefore(std::int64_t ts) const;
  void restartFrom(std::size_t index, std::int64_t keyPts);

  const std::vector<ScriptedPacket> packets;
  const Options options;
  std::size_t position = 0;
  std::set<Held> holding;
  std::deque<Returned> returned;
  bool waitingForKey = false;
  std::int64_t keyPts = AV_NOPTS_VALUE;
  // After a seek: pictures placed before this one are dropped.
  std::optional<std::int64_t> restartPlace;
  std::int64_t firstTs = AV_NOPTS_VALUE;
  zedx::av::FramePtr picture;
  int seekCount = 0;
  int decodedCount = 0;
};

// Scripts shaped like the files the sample maker writes.
struct AviShape {
  int frames = 30;
  int gop = 12;
  int bframes = 0;      // consecutive B-frames, open GOPs
  int repeatEvery = 0;  // every n-th frame an index entry without data
  // Presentation time stamps as FFmpeg's AVI demuxer guesses them from the
  // decoding time stamps: for the first key frame (MPEG-1 and MPEG-2
  // video), for each B-frame; none otherwise.
  bool firstKeyPts = false;
  bool bFramePts = false;
};
// Decoding time stamps are the index entries' numbers (frames).
std::vector<ScriptedPacket> aviScript(const AviShape& shape);

struct ProgramShape {
  int frames = 30;
  int gop = 12;
  int bframes = 0;
  std::int64_t frameTicks = 3600;  // 90 kHz ticks per frame
  std::int64_t firstPts = 48600;
  // Key frames besides every gop-th, as an encoder adds at scene cuts;
  // places of anchors (with B-frames, those a multiple of bframes + 1).
  std::vector<std::int64_t> sceneCuts;
};
// Time stamps of an MPEG program stream: real pts and dts at 90 kHz.
std::vector<ScriptedPacket> programScript(const ProgramShape& shape);

// Two scripts one after the other, as bytes joined with cat: the second's
// places go on after the first's, its time stamps restart.
std::vector<ScriptedPacket> joined(std::vector<ScriptedPacket> first,
                                   const std::vector<ScriptedPacket>& second);

}  // namespace qf_test::graph
