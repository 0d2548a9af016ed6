// Numbers the samples of a stream positioned by frame number, on
// DirectShow's streaming thread.
//
// A source that cannot seek by frame is sought by time, and the decoders'
// time stamps cannot name a frame there: with B-frames some repeat or lag
// by a frame, and differ with where decoding began. The count of samples
// from a known frame is exact, so a numbered stream counts its samples. A
// sample stamped a whole frame or more ahead of its count follows index
// entries without data (a constant-rate AVI skips them): those frames are
// the previous picture again.
//
// Threads: admit on DirectShow's streaming thread; the rest on the host
// thread while no sample flows.
#pragma once

#include <cstdint>

namespace zedx::dshow {

class FrameNumbering {
 public:
  // Seconds per frame of a constant-rate stream; 0 for none (no repeats
  // are then found).
  void setFrameDuration(double seconds) { frameDuration = seconds; }

  // A stream whose first sample is frame first.
  void beginNumbered(std::int64_t first);
  // A stream positioned by time: its samples have no known number.
  void beginUnnumbered();
  bool numbered() const { return isNumbered; }

  struct Admitted {
    // Frames before this one shown with the previous picture.
    std::int64_t repeats = 0;
    // This sample's number (after the repeats); -1 in an unnumbered stream.
    std::int64_t frame = -1;
  };
  Admitted admit(double seconds);

 private:
  double frameDuration = 0.0;
  bool isNumbered = false;
  std::int64_t next = 0;
};

}  // namespace zedx::dshow
