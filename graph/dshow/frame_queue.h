// The frames between DirectShow's streaming thread, which converts each
// sample into a free slot, and the graph's delivery thread, which hands them
// to the callback. The newest frame is held back until a newer one arrives
// or the stream has ended, so that the delivery thread knows the last frame
// before it hands it out.
//
// Threads: push on DirectShow's streaming thread; take, release and
// waitForWork on the delivery thread; the rest on the host thread while
// neither of the others is inside.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace zedx::dshow {

class FrameQueue {
 public:
  struct Frame {
    double seconds = 0.0;
    // The frame's number in a numbered stream, else -1.
    std::int64_t index = -1;
    std::vector<std::uint8_t> bytes;
    // Known when taken: no frame follows in this stream.
    bool last = false;
    bool tentative = false;
  };

  explicit FrameQueue(std::size_t capacity);

  // Waits for a free slot, then lets fill write the frame (fill returns
  // false for a sample it could not convert, which is then dropped).
  // Returns at once, dropping the frame, while flushing. A tentative frame
  // is replaced by the next frame pushed tentatively; the hold-back keeps it
  // from being taken until a frame follows or the stream ends.
  void push(double seconds, std::int64_t index,
            const std::function<bool(Frame&)>& fill, bool tentative = false);

  // The next frame that may be delivered, or null when none is ready within
  // wait. The frame stays owned by the queue until release().
  Frame* take(std::chrono::milliseconds wait);
  void release();

  // Waits up to wait for count frames to be queued or the end; true when
  // either is there.
  bool waitFor(std::size_t count, std::chrono::milliseconds wait);

  // No more frames will come in this stream (its end was reported).
  void finish();

  // In a numbered stream: frames numbered below first are dropped, also
  // those already queued.
  void dropBefore(std::int64_t first);
  // In a numbered stream whose stated length goes past its last sample: at
  // the end, the last picture again up to frame last (AVI index entries
  // without data at the very end). -1 for none.
  void padThrough(std::int64_t last);
  // The number of the last frame queued in a numbered stream, else -1.
  std::int64_t lastQueuedIndex() const;
  // True when the stream has ended and every frame was taken.
  bool drained() const;
  // The times of the queued frames, oldest first.
  std::vector<double> queuedTimes() const;
  std::size_t capacityFrames() const { return capacity; }

  // While flushing, push drops its frame and returns at once, so that
  // DirectShow can stop its streaming thread.
  void setFlushing(bool flushing);
  // Forgets every frame and the end; for a new stream after a seek.
  void clear();
  // Wakes a take that waits.
  void wake();

 private:
  bool readyLocked() const;
  bool needsPaddingLocked() const;

  const std::size_t capacity;
  mutable std::mutex mutex;
  std::condition_variable changed;
  // Guarded by mutex:
  std::deque<Frame> frames;
  std::vector<std::vector<std::uint8_t>> spare;
  bool taken = false;
  bool ended = false;
  bool flushing = false;
  bool woken = false;
  std::int64_t firstWanted = -1;
  std::int64_t padLast = -1;
  // The last numbered frame queued (also when dropped), for the padding.
  std::int64_t lastIndex = -1;
  double lastSeconds = 0.0;
  std::vector<std::uint8_t> lastBytes;
};

}  // namespace zedx::dshow
