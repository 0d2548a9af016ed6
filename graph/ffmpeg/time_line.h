// Time stamps that keep growing where a stream's own restart (files joined
// end to end, a cut in a broadcast): when a packet's decoding time stamp
// jumps back, or forward by far more than any gap between frames, an offset
// is added from that packet on so that its time follows the previous
// packet's by that packet's duration (one frame when it has none). Packets
// come in decoding order.
//
// Threads: one thread at a time, like the frame numbering that owns it.
#pragma once

#include <cstdint>
#include <limits>

extern "C" {
#include <libavutil/avutil.h>
}

namespace zedx::av {

class TimeLine {
 public:
  // A jump forward by more than this is a restart of the time stamps, not
  // a pause between frames.
  static constexpr std::int64_t kForwardGapSeconds = 10;
  // The forward gap of streams that may pause for any time (ASF).
  static constexpr std::int64_t kNoForwardRestart =
      std::numeric_limits<std::int64_t>::max() / 4;

  // frameLength: one frame in the stream's time base, at least 1; forwardGap:
  // the largest jump forward that is taken as a gap, not a restart.
  TimeLine(std::int64_t frameLength, std::int64_t forwardGap);

  // The offset to add to the time stamps of the next packet, given its own
  // decoding time stamp (AV_NOPTS_VALUE: none, nothing is learnt from it)
  // and its duration (0: unknown).
  std::int64_t offsetFor(std::int64_t dts, std::int64_t duration = 0);
  // Whether any restart was found so far (also before a later resume).
  bool restarted() const { return found; }
  std::int64_t offset() const { return current; }
  // After a seek: the next packet continues with this offset, and is not
  // compared with the packet read before the seek.
  void resume(std::int64_t offset);

 private:
  std::int64_t length;
  std::int64_t gap;
  std::int64_t current = 0;
  std::int64_t last = AV_NOPTS_VALUE;  // continued dts of the last packet
  std::int64_t lastDuration = 0;
  bool found = false;
};

}  // namespace zedx::av
