// Frame numbers and time stamps for the pictures of a decoded stream: frame
// 0 is the stream's first picture; in a stream numbered by time (AVI) a gap
// in the numbers is filled with repeats of the previous picture (an index
// entry without data), also after the last picture.
//
// AVI numbers index entries in decoding order and carries no presentation
// times (what FFmpeg shows of them is guessed), so there a picture is
// numbered by its place: the decoder returns pictures in presentation
// order, each as the packet `delay` places after it in that order goes in,
// so a picture's number is the (delay + 1)-th latest among the entries sent
// up to the packet that released it and not yet numbered; earlier ones
// still waiting were dropped by the decoder (the B-frames before a key
// frame after a seek, damage). At the end the decoder gives out the
// `delay` pictures it held, the latest entries. This holds whatever the
// codec's delay, with B-frames or without, and with entries without data
// between.
//
// Elsewhere (MPEG program streams, ASF) a picture is numbered by its time
// stamp, on a time line that goes on growing where the stream's own time
// stamps restart (see TimeLine); a picture takes the offset of the packet
// it came from, found by its presentation time stamp.
//
// Fed with a decoded stream's events in the order they came, it holds at
// most one picture and hands out numbered frames one at a time: the repeats
// that come before the held picture first, then the picture itself.
//
// Threads: one thread at a time, like the frame source that owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "decoded_stream.h"
#include "frame_clock.h"
#include "time_line.h"
#include "zedx_av/av_ptr.h"

namespace zedx::av {

class FrameNumbering {
 public:
  struct Config {
    AVRational timeBase{1, 25};
    AVRational frameRate{25, 1};
    // Frame n is the frame at n / frameRate; gaps are repeats (AVI).
    bool framesByTime = false;
    std::optional<std::int64_t> frameCount;  // stated and exact, or empty
    // AVI: the index's entries, those without data included. The frames
    // after the last picture are repeats up to this many (up to frameCount
    // when it is empty); none is invented beyond the index.
    std::optional<std::int64_t> indexedFrames;
    // Elsewhere: a jump of the time stamps far forward is a restart too
    // (constant-rate streams), not only one back.
    bool restartsForward = true;
  };

  struct Numbered {
    std::int64_t number = 0;
    std::int64_t ts = 0;
    double seconds = 0.0;
    // The previous frame's picture again; otherwise the held picture
    // (takePicture).
    bool repeat = false;
  };

  explicit FrameNumbering(const Config& config);

  // A packet event of the stream (decoding order). Returns the offset added
  // to its time stamps on the numbering's time line.
  std::int64_t packet(const StreamEvent& event);
  // A picture event: numbers the picture and holds it (its reference moves
  // out of event.picture; a picture event without one holds an empty
  // picture), or drops it; true when held.
  bool picture(const StreamEvent& event);
  // The stream's end event.
  void end(const StreamEvent& event);

  // The next numbered frame, when one is ready; for a frame that is not a
  // repeat, takePicture then moves its picture into dest.
  std::optional<Numbered> next();
  void takePicture(AVFrame* dest);

  // After a seek: nothing held, nothing numbered since; the packets read
  // next take timeOffset, that of the packet the seek went to.
  void restart(std::int64_t timeOffset = 0);
  // The stream's own time stamps restarted somewhere in what was read.
  bool timeRestarted() const { return timeLine.restarted(); }

  bool holding() const { return held; }
  std::int64_t heldNumber() const { return heldNum; }
  std::int64_t heldTs() const { return heldStamp; }
  // Drops the held picture.
  void dropHeld();
  // The stream ended (until the next restart); repeats after its last
  // picture may still be to come.
  bool streamEnded() const { return ended; }
  // After a resynchronisation: numbering goes on after the frame number, at
  // time stamp ts unless a picture is held.
  void continueAfter(std::int64_t number, std::int64_t ts);

  // Valid once the first picture was numbered.
  bool clockReady() const { return clockSet; }
  const FrameClock& clock() const { return frameClock; }
  // The number of frames, once the stream was read to the end of the file;
  // frame numbers come from time stamps, so it holds for any later read.
  const std::optional<std::int64_t>& seenFrameCount() const { return seen; }

 private:
  std::int64_t placeOf(const StreamEvent& picture);
  std::int64_t offsetOf(const StreamEvent& picture);

  Config config;
  FrameClock frameClock;
  bool clockSet = false;

  FramePtr heldPicture;
  bool held = false;
  std::int64_t heldNum = 0;
  std::int64_t heldStamp = 0;
  // Number and time stamp of the newest frame numbered so far.
  std::optional<std::int64_t> lastNumber;
  std::int64_t lastTs = AV_NOPTS_VALUE;
  bool ended = false;
  bool endOfFile = false;
  std::optional<std::int64_t> seen;
  // AVI: decoding time stamps of the packets sent since the restart and not
  // numbered yet, ascending.
  std::vector<std::int64_t> sent;
  // While the decoder drains: how many pictures it still holds.
  bool draining = false;
  std::ptrdiff_t heldAtEnd = 1;

  // Elsewhere: the time line, and the presentation time stamps of the
  // packets sent with the offsets they took, in decoding order, until their
  // pictures come.
  TimeLine timeLine;
  struct PacketOffset {
    std::int64_t pts;
    std::int64_t packetId;
    std::int64_t offset;
  };
  std::deque<PacketOffset> offsets;
};

}  // namespace zedx::av
