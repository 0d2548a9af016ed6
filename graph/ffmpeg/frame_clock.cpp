#include "frame_clock.h"

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace zedx::av {

FrameClock::FrameClock(AVRational timeBase, AVRational frameRate,
                       std::int64_t firstTs)
    : base(timeBase), rate(frameRate), first(firstTs) {
  length = std::max<std::int64_t>(1, av_rescale_q(1, av_inv_q(rate), base));
}

std::int64_t FrameClock::numberOf(std::int64_t ts) const {
  return av_rescale_q_rnd(ts - first, base, av_inv_q(rate),
                          static_cast<AVRounding>(AV_ROUND_NEAR_INF));
}

std::int64_t FrameClock::tsOf(std::int64_t number) const {
  return first + av_rescale_q_rnd(number, av_inv_q(rate), base,
                                  static_cast<AVRounding>(AV_ROUND_NEAR_INF));
}

double FrameClock::secondsOf(std::int64_t ts) const {
  // One integer product and one division: exact for every AVI frame
  // (n * scale / rate) and the same double on every call.
  return static_cast<double>((ts - first) * base.num) /
         static_cast<double>(base.den);
}

std::int64_t FrameClock::tsAt(double seconds) const {
  if (!(seconds > 0.0)) return first;
  double units = seconds * base.den / base.num;
  if (units >=
      static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2)) {
    return std::numeric_limits<std::int64_t>::max() / 2;
  }
  std::int64_t ts = first + static_cast<std::int64_t>(std::floor(units));
  // Rounding in the division above must not push the time stamp of a frame
  // delivered at exactly `seconds` past it, nor below it.
  while (secondsOf(ts + 1) <= seconds) ++ts;
  while (ts > first && secondsOf(ts) > seconds) --ts;
  return ts;
}

}  // namespace zedx::av
