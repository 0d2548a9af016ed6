/*
 * Carries one offset from packet to packet and judges each jump on the continued time line, not on
 * raw stamps.
 */
#include "time_line.h"

#include <algorithm>

namespace zedx::av {

TimeLine::TimeLine(std::int64_t frameLength, std::int64_t forwardGap)
    : length(std::max<std::int64_t>(frameLength, 1)),
      gap(std::max(forwardGap, length)) {}

std::int64_t TimeLine::offsetFor(std::int64_t dts, std::int64_t duration) {
  if (dts == AV_NOPTS_VALUE) return current;
  std::int64_t continued = dts + current;
  if (last != AV_NOPTS_VALUE && (continued < last || continued > last + gap)) {
    // With last 100, lastDuration 4 and gap 50, dts 0 gives offset 104, and a following dts 4
    // continues at 108.
    const std::int64_t step = lastDuration > 0 ? lastDuration : length;
    current = last + step - dts;
    continued = last + step;
    found = true;
  }
  last = continued;
  lastDuration = duration;
  return current;
}

void TimeLine::resume(std::int64_t offset) {
  current = offset;
  last = AV_NOPTS_VALUE;
}

}  // namespace zedx::av
