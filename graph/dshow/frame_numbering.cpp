/*
 * Counts samples from a known first frame, skipping numbers listed as empty.
 */
#include "frame_numbering.h"

#include <algorithm>
#include <utility>

namespace zedx::dshow {

void FrameNumbering::setEmptyFrames(std::vector<std::int64_t> frames) {
  emptyFrames = std::move(frames);
}

void FrameNumbering::beginNumbered(std::int64_t first) {
  isNumbered = true;
  next = first;
}

void FrameNumbering::beginUnnumbered() { isNumbered = false; }

bool FrameNumbering::isEmpty(std::int64_t frame) const {
  return std::binary_search(emptyFrames.begin(), emptyFrames.end(), frame);
}

FrameNumbering::Admitted FrameNumbering::admit() {
  Admitted admitted;
  if (!isNumbered) return admitted;
  std::int64_t frame = next;
  // With next at 5 and frames 5 and 6 empty, the sample becomes frame 7 with 2 repeats, and next
  // moves to 8.
  while (isEmpty(frame)) {
    ++admitted.repeats;
    ++frame;
  }
  admitted.frame = frame;
  next = frame + 1;
  return admitted;
}

}  // namespace zedx::dshow
