/*
 * Passes decoded pictures between two threads through a ring of preallocated frames, with all
 * state under one mutex and one condition variable. The producer repeats waitForRoom() and push(),
 * then calls finish(); the consumer pairs each non-null take() with release(). Room is checked
 * only in waitForRoom(), so push() relies on that call having returned true first.
 */
#include "frame_handoff.h"

#include <algorithm>

#include "zedx/exceptions.h"

namespace zedx::av {

FrameHandoff::FrameHandoff(std::size_t capacity)
    : slots(std::max<std::size_t>(capacity, 1)) {
  for (Item& slot : slots) slot.picture = makeFrame();
}

void FrameHandoff::arm(std::chrono::microseconds secondFramePause) {
  std::lock_guard<std::mutex> lock(mutex);
  for (Item& slot : slots) av_frame_unref(slot.picture.get());
  head = 0;
  queued = 0;
  delivering = false;
  delivered = 0;
  pause = secondFramePause;
  cancelled = false;
  finished = false;
}

void FrameHandoff::cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
  }
  changed.notify_all();
}

// With 4 slots the limit is 1 while delivered is 0 or 1, then 2, 3, and stays at 4.
std::size_t FrameHandoff::limit() const {
  auto ramp = static_cast<std::size_t>(std::max<std::int64_t>(delivered, 1));
  return std::min(slots.size(), ramp);
}

bool FrameHandoff::waitForRoom() {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [this] {
    return cancelled || queued + (delivering ? 1 : 0) < limit();
  });
  if (delivered == 1 && pause > std::chrono::microseconds::zero()) {
    const std::chrono::microseconds once = pause;
    // Cleared before waiting, so the pause happens once per run; only a cancel cuts it short.
    pause = std::chrono::microseconds::zero();
    changed.wait_for(lock, once, [this] { return cancelled; });
  }
  return !cancelled;
}

bool FrameHandoff::push(const AVFrame& picture, double seconds,
                        std::int64_t seq, bool last) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (cancelled) return false;
    // A taken item still occupies head but is no longer in queued, hence the extra 1: head 2,
    // queued 1, delivering, 4 slots gives slot 0.
    Item& item = slots[(head + queued + (delivering ? 1 : 0)) % slots.size()];
    if (av_frame_ref(item.picture.get(), &picture) < 0) {
      throw FilterCreationException(
          E_OUTOFMEMORY, "There is not enough memory for the frame buffers.");
    }
    item.seconds = seconds;
    item.seq = seq;
    item.last = last;
    ++queued;
  }
  changed.notify_all();
  return true;
}

void FrameHandoff::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  changed.notify_all();
}

FrameHandoff::Item* FrameHandoff::take() {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [this] { return cancelled || queued > 0 || finished; });
  // Frames queued before finish() still come out, but a cancel leaves them in place for
  // firstUndelivered().
  if (cancelled || queued == 0) return nullptr;
  --queued;
  delivering = true;
  return &slots[head];
}

void FrameHandoff::release() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    Item& item = slots[head];
    // The slot must be empty before it is reused, because av_frame_ref in push() needs an
    // unreferenced destination.
    av_frame_unref(item.picture.get());
    head = (head + 1) % slots.size();
    delivering = false;
    ++delivered;
  }
  changed.notify_all();
}

std::int64_t FrameHandoff::deliveredCount() const {
  std::lock_guard<std::mutex> lock(mutex);
  return delivered;
}

bool FrameHandoff::drained() const {
  std::lock_guard<std::mutex> lock(mutex);
  return finished && queued == 0 && !delivering;
}

std::optional<FrameHandoff::Undelivered> FrameHandoff::firstUndelivered()
    const {
  std::lock_guard<std::mutex> lock(mutex);
  if (queued == 0) return std::nullopt;
  const Item& first = slots[(head + (delivering ? 1 : 0)) % slots.size()];
  return Undelivered{first.seq, first.seconds};
}

}  // namespace zedx::av
