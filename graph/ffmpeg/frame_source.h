// The video stream as a sequence of numbered frames in presentation order:
// reads packets, decodes, numbers the pictures, fills the gaps of a stream
// numbered by time (AVI: a frame without data repeats the previous picture),
// keeps the recent frames and positions the stream by frame number or time.
//
// Positioning is exact: a demuxer seek lands on a key frame at or before the
// target (seeking further back when the container's seek was late), the
// frames before the target are decoded but never converted. A target among
// the recent frames, or a little ahead of them, costs no demuxer seek.
//
// Threads: used by one thread at a time (the host while the graph is
// stopped, the graph's decoding thread while it runs); the graph's start and
// stop order the hand-over.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "decoder.h"
#include "demuxer.h"
#include "frame_clock.h"
#include "frame_ring.h"
#include "work_counters.h"
#include "zedx_av/av_ptr.h"

namespace zedx::av {

class FrameSource {
 public:
  enum class Step { Ready, End, Interrupted };

  struct Config {
    int stream = 0;
    bool framesByTime = false;
    std::optional<std::int64_t> frameCount;  // stated and exact, or empty
    AVRational frameRate{25, 1};
    std::size_t ringCapacity = 16;
  };

  // demuxer, decoder and counters must outlive the source.
  FrameSource(Demuxer& demuxer, Decoder& decoder, const Config& config,
              WorkCounters& counters);

  // Decodes the stream's first frame, which fixes frame 0 and time 0.0.
  // False when not a single frame can be decoded.
  bool begin();
  const FrameClock& clock() const { return frameClock; }
  // The first frame's picture, valid after begin() succeeded.
  const AVFrame& firstPicture() const;

  // The next frame handed out is frame n (nothing when n is past the end).
  void positionAtFrame(std::int64_t n);
  // The next frame handed out is the last one whose time is at or before
  // seconds, or the first frame when seconds precedes it; nothing when
  // seconds lies past the end of the last frame.
  void positionAtSeconds(double seconds);

  // Makes sure the frame `ahead` places after the next one to hand out is
  // decoded (0: the next one itself). End: there is no such frame.
  // Interrupted: the demuxer's interrupt flag is set; calling again after it
  // is cleared goes on without losing or repeating a frame.
  Step prepare(int ahead);
  // The next frame to hand out; valid after prepare(0) returned Ready.
  const FrameEntry& current() const { return ring.at(cursor); }
  // False when the length of the stream is known (stated, or seen once the
  // stream was read to its end) and the next frame is not the last one: no
  // frame needs decoding ahead to know the end is not near.
  bool mayBeLast() const {
    const std::optional<std::int64_t>& end =
        config.frameCount ? config.frameCount : seenFrameCount;
    return !end || current().number + 1 >= *end;
  }
  void advance() { ++cursor; }
  // The sequence number of the next frame to hand out (that of current()).
  std::int64_t cursorSeq() const { return cursor; }
  // Makes the frame handed out earlier as sequence number seq the next one
  // again; false (nothing changed) when it is no longer among the recent
  // frames.
  bool stepBackTo(std::int64_t seq);

 private:
  Step produce();
  Step decodeOne();
  bool accept();
  void pushHeld();
  void pushRepeat(std::int64_t number);
  void resetDecoding();
  Step restartAt(std::int64_t targetTs);
  Step resync();
  bool forwardIsCheaper(std::int64_t targetTs) const;
  void settleForward(double seconds);
  bool lastFrameCovers(double seconds) const;

  Demuxer& demuxer;
  Decoder& decoder;
  Config config;
  WorkCounters& counters;
  AVRational timeBase;
  FrameRing ring;
  FrameClock frameClock;
  bool clockReady = false;
  std::int64_t cursor = 0;
  // Set by a position past the end; cleared by the next positioning.
  bool beyondEnd = false;

  PacketPtr packet;
  bool packetPending = false;  // read, but the decoder asked to wait
  FramePtr decoded;
  // A numbered frame not yet in the ring (repeats may have to go first).
  FramePtr held;
  bool holding = false;
  std::int64_t heldNumber = 0;
  std::int64_t heldTs = 0;
  // Number and time stamp of the newest frame numbered so far.
  std::optional<std::int64_t> lastNumber;
  std::int64_t lastTs = AV_NOPTS_VALUE;
  bool decoderFinished = false;
  bool endOfFile = false;  // decoderFinished because the file ended
  // The number of frames, once a read reached the end of the file; frame
  // numbers come from time stamps, so it holds for any later read.
  std::optional<std::int64_t> seenFrameCount;
  bool waitingForKey = false;
  int packetsWithoutKey = 0;
  int errorsInRow = 0;
  std::int64_t firstPacketTs = AV_NOPTS_VALUE;
  std::int64_t seekBias = 0;  // first frame's time stamp minus first packet's
  // Key frames read so far, in streams numbered by their time stamps
  // (MPEG program streams, ASF), whose own seeks land late or a second
  // early: the key frame's presentation time stamp -> the time stamp to seek
  // to for it. A seek then starts at the key frame before its target.
  std::map<std::int64_t, std::int64_t> keyFrames;
  // After a seek to a known key frame: the packets before it are skipped
  // without being decoded.
  std::int64_t skipUntilKeyPts = AV_NOPTS_VALUE;
};

}  // namespace zedx::av
