#include "frame_numbering.h"

#include <cmath>

namespace zedx::dshow {

void FrameNumbering::beginNumbered(std::int64_t first) {
  isNumbered = true;
  next = first;
}

void FrameNumbering::beginUnnumbered() { isNumbered = false; }

FrameNumbering::Admitted FrameNumbering::admit(double seconds) {
  Admitted admitted;
  if (!isNumbered) return admitted;
  if (frameDuration > 0.0) {
    const auto stamped =
        static_cast<std::int64_t>(std::llround(seconds / frameDuration));
    // Stamps that lag behind the count are the decoder's; only a stamp
    // ahead of it means frames without data.
    if (stamped > next) admitted.repeats = stamped - next;
  }
  admitted.frame = next + admitted.repeats;
  next = admitted.frame + 1;
  return admitted;
}

}  // namespace zedx::dshow
