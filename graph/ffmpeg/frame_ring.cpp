/*
 * Keeps a window of count entries starting at sequence number first, each stored at its number
 * modulo the capacity, so dropping entries at either end moves no others. Dropped entries lose
 * their picture reference at once.
 */
#include "frame_ring.h"

namespace zedx::av {

FrameRing::FrameRing(std::size_t capacity) : slots(capacity) {
  for (FrameEntry& slot : slots) slot.picture = makeFrame();
}

// With 8 slots, number 19 lands in slot 3; whether it is still in the window is not checked.
FrameEntry& FrameRing::at(std::int64_t seq) {
  return slots[static_cast<std::size_t>(seq) % slots.size()];
}

const FrameEntry& FrameRing::at(std::int64_t seq) const {
  return slots[static_cast<std::size_t>(seq) % slots.size()];
}

FrameEntry& FrameRing::push() {
  if (count == static_cast<std::int64_t>(slots.size())) {
    av_frame_unref(at(first).picture.get());
    ++first;
    --count;
  }
  FrameEntry& entry = at(first + count);
  ++count;
  av_frame_unref(entry.picture.get());
  return entry;
}

void FrameRing::clear() {
  for (std::int64_t seq = first; seq < first + count; ++seq) {
    av_frame_unref(at(seq).picture.get());
  }
  first += count;
  count = 0;
}

void FrameRing::dropBefore(std::int64_t seq) {
  while (count > 0 && first < seq) {
    av_frame_unref(at(first).picture.get());
    ++first;
    --count;
  }
  // Skips ahead so that the next push gets number seq.
  if (count == 0 && first < seq) first = seq;
}

void FrameRing::dropFrom(std::int64_t seq) {
  while (count > 0 && first + count > seq) {
    --count;
    av_frame_unref(at(first + count).picture.get());
  }
}

}  // namespace zedx::av
