// The most recent decoded frames, in presentation order and without gaps:
// each entry is the successor of the one before it. Entries are addressed by
// an ever-growing sequence number, so an address stays meaningful while
// older entries drop out. Pictures are references (av_frame_ref) into the
// decoder's buffers, never copies; the AVFrame objects are allocated once.
#pragma once

#include <cstdint>
#include <vector>

#include "zedx_av/av_ptr.h"

namespace zedx::av {

struct FrameEntry {
  FramePtr picture;
  std::int64_t number = 0;  // frame number, 0 for the stream's first frame
  std::int64_t ts = 0;      // time stamp in the stream's time base
  double seconds = 0.0;     // from the stream's first frame
};

class FrameRing {
 public:
  explicit FrameRing(std::size_t capacity);

  std::int64_t beginSeq() const { return first; }
  std::int64_t endSeq() const { return first + count; }
  bool empty() const { return count == 0; }

  FrameEntry& at(std::int64_t seq);
  const FrameEntry& at(std::int64_t seq) const;
  const FrameEntry& back() const { return at(endSeq() - 1); }

  // Appends an entry with an empty picture, dropping the oldest entry when
  // the ring is full. References returned earlier to the dropped entry's
  // slot now name the new one.
  FrameEntry& push();
  // Drops every entry; sequence numbers go on from endSeq().
  void clear();
  // Drops the entries before seq (all of them when seq is past the end).
  void dropBefore(std::int64_t seq);
  // Drops the entries from seq on; later entries take their sequence
  // numbers again.
  void dropFrom(std::int64_t seq);

 private:
  std::vector<FrameEntry> slots;
  std::int64_t first = 0;
  std::int64_t count = 0;
};

}  // namespace zedx::av
