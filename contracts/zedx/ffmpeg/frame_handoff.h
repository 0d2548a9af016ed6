// Frames on their way from the decoding thread to the streaming thread: a
// bounded queue of references to decoded pictures, so that decoding the
// next frames overlaps converting and delivering the current one.
//
// The decoding side runs ahead of delivery by at most one frame more than
// has been delivered in the run, up to the capacity: a run that the host
// stops after one frame decodes no more than the single thread did, and a
// long run soon decodes `capacity` frames ahead. A run may also hold its
// second frame back for a moment after the first is delivered, for a host
// that reads single frames and stops right after the first: the frame it
// would have decoded is one the host never asked for, and the stop would
// have had to wait for it.
//
// Threads: one producer (the decoding thread) and one consumer (the
// streaming thread) while a run goes; arm() and the accessors after the run
// belong to the host, with both threads joined.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "zedx_av/av_ptr.h"

namespace zedx::av {

class FrameHandoff {
 public:
  struct Item {
    FramePtr picture;  // a reference to the decoder's picture
    double seconds = 0.0;
    std::int64_t seq = 0;  // the frame source's sequence number
    bool last = false;     // the stream has no frame after this one
  };

  explicit FrameHandoff(std::size_t capacity);
  FrameHandoff(const FrameHandoff&) = delete;
  FrameHandoff& operator=(const FrameHandoff&) = delete;

  // Host, between runs: empties the queue for a new run, whose second frame
  // waits up to secondFramePause (or a cancel) once the first is delivered.
  void arm(std::chrono::microseconds secondFramePause =
               std::chrono::microseconds::zero());
  // Ends both sides' waits for good (until the next arm): the stop of a run.
  void cancel();

  // Decoding side. Waits until the next frame may be decoded; false when
  // the run was cancelled.
  bool waitForRoom();
  // Queues a reference to picture; false (nothing queued) when cancelled.
  bool push(const AVFrame& picture, double seconds, std::int64_t seq,
            bool last);
  // No frame follows: the consumer's next take after the queued frames
  // returns null.
  void finish();

  // Streaming side. The oldest queued frame, or null once the run is
  // cancelled or finished and nothing is queued. The item stays valid until
  // release(), which must follow every non-null take.
  Item* take();
  void release();
  // True once the producer finished and every frame it queued was
  // delivered.
  bool drained() const;

  // Host, after the run: the first frame queued and never delivered, if
  // any. The frames from it up to the producer's last push are exactly the
  // undelivered ones, since a frame is handed over before it is passed.
  struct Undelivered {
    std::int64_t seq = 0;
    double seconds = 0.0;
  };
  std::optional<Undelivered> firstUndelivered() const;
  // Host, after the run: the frames the consumer delivered in it.
  std::int64_t deliveredCount() const;

 private:
  std::size_t limit() const;

  mutable std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex:
  std::vector<Item> slots;
  std::size_t head = 0;                // oldest queued (or being delivered)
  std::size_t queued = 0;              // pushed, not yet taken
  bool delivering = false;             // taken, not yet released
  std::int64_t delivered = 0;          // released in this run
  std::chrono::microseconds pause{0};  // before the second frame; then 0
  bool cancelled = false;
  bool finished = false;
};

}  // namespace zedx::av
