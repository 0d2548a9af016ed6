// Frame numbers and seconds from a frame's time stamp. Both are computed
// from the integer time stamp alone, so a frame carries the identical
// number and double on every run.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace zedx::av {

class FrameClock {
 public:
  FrameClock() = default;
  // firstTs: time stamp of the stream's first frame (frame 0, 0.0 seconds),
  // in timeBase units. frameRate must be positive.
  FrameClock(AVRational timeBase, AVRational frameRate, std::int64_t firstTs);

  std::int64_t firstTs() const { return first; }
  // Nearest frame number; negative before the first frame.
  std::int64_t numberOf(std::int64_t ts) const;
  std::int64_t tsOf(std::int64_t number) const;
  double secondsOf(std::int64_t ts) const;
  // One frame's length in time-base units, at least 1.
  std::int64_t frameLength() const { return length; }
  // The time stamp at or before seconds.
  std::int64_t tsAt(double seconds) const;

 private:
  AVRational base{1, 1};
  AVRational rate{25, 1};
  std::int64_t first = 0;
  std::int64_t length = 1;
};

}  // namespace zedx::av
