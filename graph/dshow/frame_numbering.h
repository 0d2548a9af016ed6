// Numbers the samples of a stream positioned by frame number, on
// DirectShow's streaming thread.
//
// A source that cannot seek by frame is sought by time, and the decoders'
// time stamps cannot name a frame there: with B-frames some repeat, lag or
// run ahead by a frame, and differ with where decoding began. The count of
// samples from a known frame is exact, except that a splitter delivers no
// sample for an index entry without data: the index names those frames,
// which show the previous picture again.
//
// Threads: admit on DirectShow's streaming thread; the rest on the host
// thread while no sample flows.
#pragma once

#include <cstdint>
#include <vector>

namespace zedx::dshow {

class FrameNumbering {
 public:
  // The frames without data, in increasing order.
  void setEmptyFrames(std::vector<std::int64_t> frames);

  // A stream whose first sample is frame first (or the first frame with
  // data from there).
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
  // For every sample of the stream, in order.
  Admitted admit();

 private:
  bool isEmpty(std::int64_t frame) const;

  std::vector<std::int64_t> emptyFrames;
  bool isNumbered = false;
  std::int64_t next = 0;
};

}  // namespace zedx::dshow
