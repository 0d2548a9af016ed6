/*
 * Passes frames from a producer to a consumer through a bounded deque, recycling their byte
 * buffers through spare. push fills a frame outside the lock and queues it; take lends out the
 * front, which release then removes. finish makes a lone remaining frame deliverable and starts
 * any padding up to padLast. One mutex guards the state, and one condition variable serves the
 * waits for space, frames and wake-ups.
 */
#include "frame_queue.h"

#include <algorithm>
#include <utility>

namespace zedx::dshow {

FrameQueue::FrameQueue(std::size_t capacity) : capacity(capacity) {}

void FrameQueue::push(double seconds, std::int64_t index,
                      const std::function<bool(Frame&)>& fill, bool tentative) {
  Frame frame;
  {
    std::unique_lock<std::mutex> lock(mutex);
    // A taken frame still occupies its slot. Capacity must be at least 2: with 1, the first frame
    // would fill the queue while take waits for a second.
    changed.wait(lock, [this] { return flushing || frames.size() < capacity; });
    if (flushing) return;
    if (!spare.empty()) {
      frame.bytes = std::move(spare.back());
      spare.pop_back();
    }
  }
  frame.seconds = seconds;
  frame.index = index;
  frame.tentative = tentative;
  // The conversion runs unlocked: the delivery thread goes on meanwhile.
  const bool filled = fill(frame);
  std::lock_guard<std::mutex> lock(mutex);
  // Flushing is tested again because it may have begun while fill ran; the buffer is kept for
  // reuse.
  if (!filled || flushing) {
    spare.push_back(std::move(frame.bytes));
    return;
  }
  if (index >= 0) {
    // The copy is made only once padding is requested, so padThrough has to come before the frames
    // it may need to repeat.
    if (padLast >= 0) lastBytes.assign(frame.bytes.begin(), frame.bytes.end());
    lastIndex = index;
    lastSeconds = seconds;
    // Frames before the wanted one are still recorded above, so padding can repeat their picture.
    if (index < firstWanted) {
      spare.push_back(std::move(frame.bytes));
      return;
    }
  }
  // A tentative frame alone at the back is never taken, so it can go.
  if (!frames.empty() && frames.back().tentative &&
      !(taken && frames.size() == 1)) {
    // A second tentative frame replaces the first, while a firm one confirms it and queues behind
    // it.
    if (tentative) {
      spare.push_back(std::move(frames.back().bytes));
      frames.pop_back();
    } else {
      frames.back().tentative = false;
    }
  }
  frames.push_back(std::move(frame));
  changed.notify_all();
}

bool FrameQueue::needsPaddingLocked() const {
  // With lastIndex 97 and padLast 99, frames 98 and 99 are still due; take advances lastIndex with
  // each, which ends the padding.
  return ended && lastIndex >= 0 && !lastBytes.empty() &&
         std::max(lastIndex + 1, firstWanted) <= padLast;
}

bool FrameQueue::readyLocked() const {
  // The front is deliverable when a newer frame is behind it, or when the
  // stream has ended (then it is known to be last exactly when alone).
  return frames.size() >= 2 ||
         (ended && (!frames.empty() || needsPaddingLocked()));
}

FrameQueue::Frame* FrameQueue::take(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait_for(lock, wait, [this] { return woken || readyLocked(); });
  // One wake ends one wait, even if a frame is ready as well.
  woken = false;
  if (!readyLocked()) return nullptr;
  if (frames.empty()) {
    // Padding: the last picture once more, as the next frame wanted.
    Frame padded;
    padded.index = std::max(lastIndex + 1, firstWanted);
    padded.seconds = lastSeconds;
    padded.bytes = lastBytes;
    lastIndex = padded.index;
    frames.push_back(std::move(padded));
  }
  Frame& front = frames.front();
  front.last = ended && frames.size() == 1 && !needsPaddingLocked();
  taken = true;
  // The pointer stays valid while push appends, since a deque's push_back moves no elements;
  // release ends its validity.
  return &front;
}

void FrameQueue::release() {
  std::lock_guard<std::mutex> lock(mutex);
  if (!taken) return;
  taken = false;
  spare.push_back(std::move(frames.front().bytes));
  frames.pop_front();
  changed.notify_all();
}

bool FrameQueue::waitFor(std::size_t count, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, wait,
                          [&] { return ended || frames.size() >= count; });
}

void FrameQueue::finish() {
  std::lock_guard<std::mutex> lock(mutex);
  ended = true;
  changed.notify_all();
}

bool FrameQueue::drained() const {
  std::lock_guard<std::mutex> lock(mutex);
  return ended && frames.empty() && !needsPaddingLocked();
}

void FrameQueue::dropBefore(std::int64_t first) {
  std::lock_guard<std::mutex> lock(mutex);
  firstWanted = first;
  // An unnumbered or taken front stops the loop, so a lent frame is never removed.
  while (!frames.empty() && frames.front().index >= 0 &&
         frames.front().index < first && !taken) {
    spare.push_back(std::move(frames.front().bytes));
    frames.pop_front();
  }
  changed.notify_all();
}

void FrameQueue::padThrough(std::int64_t last) {
  std::lock_guard<std::mutex> lock(mutex);
  padLast = last;
}

std::int64_t FrameQueue::lastQueuedIndex() const {
  std::lock_guard<std::mutex> lock(mutex);
  return lastIndex;
}

std::vector<double> FrameQueue::queuedTimes() const {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<double> times;
  for (const Frame& frame : frames) times.push_back(frame.seconds);
  return times;
}

void FrameQueue::setFlushing(bool flushingNow) {
  std::lock_guard<std::mutex> lock(mutex);
  flushing = flushingNow;
  changed.notify_all();
}

void FrameQueue::clear() {
  std::lock_guard<std::mutex> lock(mutex);
  // The buffers are kept, which spares a new stream their allocation.
  for (Frame& frame : frames) spare.push_back(std::move(frame.bytes));
  frames.clear();
  taken = false;
  ended = false;
  firstWanted = -1;
  lastIndex = -1;
  lastBytes.clear();
}

void FrameQueue::wake() {
  std::lock_guard<std::mutex> lock(mutex);
  woken = true;
  changed.notify_all();
}

}  // namespace zedx::dshow
