/*
 * Keeps references to decoded pictures in a ring of slots guarded by one mutex. push fills the
 * slot after the outstanding ones, take lends out the slot at head without moving head, and
 * release empties that slot and advances head, which makes the room waitForRoom looks for.
 * Meanwhile a queued picture is converted through runConversion, called by the consumer in
 * convertedPicture or by a converter in convertAhead. arm resets all of this state for the next
 * run.
 */
#include "frame_handoff.h"

#include <algorithm>

#include "zedx/exceptions.h"

namespace zedx::av {

// A capacity of 0 becomes 1, since slot indexes are remainders by inUse and need at least one
// slot.
FrameHandoff::FrameHandoff(std::size_t capacity)
    : slots(std::max<std::size_t>(capacity, 1)),
      conversions(slots.size()),
      inUse(slots.size()) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    slots[i].picture = makeFrame();
    slots[i].slot = i;
  }
}

void FrameHandoff::arm(std::chrono::microseconds secondFramePause,
                       std::size_t depth) {
  std::lock_guard<std::mutex> lock(mutex);
  inUse = std::clamp<std::size_t>(depth, 1, slots.size());
  // Clears every slot, as the last run may have used more than this one's inUse. head returns to 0
  // too: with a smaller inUse the old index could lie outside the ring.
  for (Item& slot : slots) av_frame_unref(slot.picture.get());
  for (Converted& conversion : conversions) conversion = Converted{};
  convertAheadWanted = false;
  head = 0;
  queued = 0;
  delivering = false;
  delivered = 0;
  pause = secondFramePause;
  goOn = false;
  cancelled = false;
  finished = false;
  failedFrom = kNoFailure;
  allowance = nullptr;
  ahead = false;
  consumerPaused = false;
}

void FrameHandoff::allow(Allowance framesAllowed, bool decodeAhead) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    allowance = std::move(framesAllowed);
    ahead = decodeAhead;
    // The host says how many it takes: no guess at a single-frame reader.
    if (allowance) pause = std::chrono::microseconds::zero();
  }
  forProducer.notify_all();
}

void FrameHandoff::pauseConsumer() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    consumerPaused = true;
  }
  forConsumer.notify_all();
}

void FrameHandoff::resumeConsumer() {
  std::lock_guard<std::mutex> lock(mutex);
  consumerPaused = false;
  // The producer's lead starts again from one frame, while frames already queued stay. With the
  // pause zeroed, reaching delivered == 1 again does not hold the producer back.
  delivered = 0;
  pause = std::chrono::microseconds::zero();
  goOn = false;
}

std::optional<FrameHandoff::Queued> FrameHandoff::firstQueued() {
  std::unique_lock<std::mutex> lock(mutex);
  forConsumer.wait(lock, [this] {
    return cancelled || queued > 0 || finished || failedFrom != kNoFailure;
  });
  if (cancelled || queued == 0) return std::nullopt;
  const std::size_t first = (head + (delivering ? 1 : 0)) % inUse;
  if (slots[first].seq >= failedFrom) return std::nullopt;
  Queued found{slots[first].seq, slots[first].seconds, false};
  if (queued > 1) {
    found.later = slots[(first + 1) % inUse].seconds > found.seconds;
  }
  return found;
}

void FrameHandoff::cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
  }
  forProducer.notify_all();
  forConsumer.notify_all();
  forConverter.notify_all();
}

void FrameHandoff::hostGoesOn() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Before the first delivery goOn stays false, so an early call cannot use up the pause.
    const bool endsPause = delivered != 0 && !goOn;
    if (endsPause) goOn = true;
    if (!endsPause && !allowance) return;
  }
  forProducer.notify_all();
  forConsumer.notify_all();
}

// Without a word from the host the lead grows with the frames delivered, so
// that a run stopped after one frame decoded no more than it needed.
bool FrameHandoff::roomForProducer() const {
  // The frame being delivered counts too. With inUse 4 and no allowance, 0 or 1 delivered permits
  // one outstanding frame, 3 delivered permits three, and from 4 on the ring is the limit. A
  // negative allowance falls through to this same rule.
  const std::size_t out = outstanding();
  if (out >= inUse) return false;
  if (allowance) {
    if (ahead) return true;
    const std::int64_t allowed = allowance();
    if (allowed >= 0) return static_cast<std::int64_t>(out) < allowed;
  }
  return out < static_cast<std::size_t>(std::max<std::int64_t>(delivered, 1));
}

bool FrameHandoff::mayDeliver() const { return !allowance || allowance() != 0; }

bool FrameHandoff::waitForRoom() {
  std::unique_lock<std::mutex> lock(mutex);
  forProducer.wait(lock, [this] { return cancelled || roomForProducer(); });
  if (delivered == 1 && pause > std::chrono::microseconds::zero()) {
    const std::chrono::microseconds once = pause;
    // Cleared before the wait gives up the lock, so the pause is spent once, whether time,
    // hostGoesOn or cancel ends it.
    pause = std::chrono::microseconds::zero();
    forProducer.wait_for(lock, once, [this] { return cancelled || goOn; });
  }
  return !cancelled;
}

bool FrameHandoff::push(const AVFrame& picture, double seconds,
                        std::int64_t seq, bool last, HRESULT status) {
  bool convertible = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (cancelled) return false;
    // Expects waitForRoom to have returned true: with inUse frames outstanding the index would
    // wrap onto head. For head 3, one frame delivering, one queued and inUse 4, the slot is (3 +
    // 2) % 4 = 1.
    const std::size_t slot = (head + outstanding()) % inUse;
    Item& item = slots[slot];
    if (av_frame_ref(item.picture.get(), &picture) < 0) {
      throw FilterCreationException(
          E_OUTOFMEMORY, "There is not enough memory for the frame buffers.");
    }
    item.seconds = seconds;
    item.seq = seq;
    item.last = last;
    item.status = status;
    // A frame without a picture of its own has nothing to convert; it is
    // delivered as it is, and the frames after it too.
    if (FAILED(status))
      conversions[slot] = Converted{Conversion::Done, nullptr};
    ++queued;
    convertible = convertAheadWanted;
  }
  forConsumer.notify_one();
  // The converting thread sleeps through runs that never look at pixels.
  if (convertible) forConverter.notify_one();
  return true;
}

void FrameHandoff::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  forConsumer.notify_all();
}

FrameHandoff::Item* FrameHandoff::take() {
  std::unique_lock<std::mutex> lock(mutex);
  forConsumer.wait(lock, [this] {
    if (cancelled || consumerPaused) return true;
    if (queued == 0) return finished || failedFrom != kNoFailure;
    // A frame at or past the failure ends the wait even when the allowance is 0, so the caller
    // gets null instead of sleeping on.
    return slots[head].seq >= failedFrom || mayDeliver();
  });
  if (cancelled || consumerPaused || queued == 0 ||
      slots[head].seq >= failedFrom) {
    return nullptr;
  }
  --queued;
  // head stays put until release and outstanding() still counts this slot, so push cannot reuse it
  // while the caller holds the pointer.
  delivering = true;
  return &slots[head];
}

void FrameHandoff::release() {
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The converting side may still be reading the picture (the consumer
    // never asked for it).
    forConsumer.wait(lock, [this] {
      return conversions[head].state != Conversion::Running;
    });
    Item& item = slots[head];
    av_frame_unref(item.picture.get());
    conversions[head] = Converted{};
    head = (head + 1) % inUse;
    delivering = false;
    ++delivered;
  }
  forProducer.notify_one();
}

std::int64_t FrameHandoff::deliveredCount() const {
  std::lock_guard<std::mutex> lock(mutex);
  return delivered;
}

std::uint8_t* FrameHandoff::runConversion(std::unique_lock<std::mutex>& lock,
                                          std::size_t slot,
                                          const Convert& convert) {
  // Set before the lock is dropped, so no other thread starts on the same slot; Running also makes
  // release wait, which keeps the picture in place during convert.
  conversions[slot].state = Conversion::Running;
  const Item& item = slots[slot];
  std::uint8_t* bytes = nullptr;
  lock.unlock();
  try {
    bytes = convert(item);
  } catch (...) {
    // Recorded as failed; GetPointer reports it.
  }
  lock.lock();
  conversions[slot] = Converted{Conversion::Done, bytes};
  // Converters may fail out of order: failures at 12 and then 10 leave failedFrom at 10. A null
  // return counts like a throw.
  if (bytes == nullptr) failedFrom = std::min(failedFrom, slots[slot].seq);
  // The consumer may be waiting for this slot (to deliver or release it).
  forConsumer.notify_all();
  return bytes;
}

std::uint8_t* FrameHandoff::convertedPicture(const Item& item,
                                             const Convert& convert) {
  std::unique_lock<std::mutex> lock(mutex);
  // Frames pushed before this first request woke no converter, so the converters are woken here.
  if (!convertAheadWanted) {
    convertAheadWanted = true;
    forConverter.notify_all();
  }
  Converted& conversion = conversions[item.slot];
  if (conversion.state == Conversion::None) {
    return runConversion(lock, item.slot, convert);
  }
  forConsumer.wait(lock, [&] { return conversion.state == Conversion::Done; });
  return conversion.bytes;
}

void FrameHandoff::convertAhead(const Convert& convert) {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    // The oldest queued frame not yet converted; the one being delivered
    // is the consumer's to convert.
    std::optional<std::size_t> next;
    forConverter.wait(lock, [&] {
      if (cancelled) return true;
      if (!convertAheadWanted) return false;
      const std::size_t first = delivering ? 1 : 0;
      for (std::size_t i = first; i < outstanding(); ++i) {
        std::size_t slot = (head + i) % inUse;
        // Past a failure nothing is delivered.
        if (slots[slot].seq >= failedFrom) break;
        if (conversions[slot].state == Conversion::None) {
          next = slot;
          return true;
        }
      }
      return false;
    });
    // next is empty when cancel ended the wait, so this test must come before it is read.
    if (cancelled) return;
    runConversion(lock, *next, convert);
  }
}

bool FrameHandoff::givenUp() const {
  std::lock_guard<std::mutex> lock(mutex);
  if (failedFrom == kNoFailure) return false;
  // With failedFrom 7 and frame 6 being delivered, the next is 7 and the answer is true; with 5
  // being delivered and 6 queued it is false.
  const std::size_t next = delivering ? 1 : 0;
  return next >= outstanding() ||
         slots[(head + next) % inUse].seq >= failedFrom;
}

bool FrameHandoff::drained() const {
  std::lock_guard<std::mutex> lock(mutex);
  return finished && queued == 0 && !delivering;
}

std::optional<FrameHandoff::Undelivered> FrameHandoff::firstUndelivered()
    const {
  std::lock_guard<std::mutex> lock(mutex);
  if (queued == 0) return std::nullopt;
  // A taken item counts as handed over even before its release, so the first undelivered one is
  // then a slot further on.
  const Item& first = slots[(head + (delivering ? 1 : 0)) % inUse];
  return Undelivered{first.seq, first.seconds};
}

}  // namespace zedx::av
