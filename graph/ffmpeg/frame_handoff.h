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
// A host that says how many frames it still takes in the run (allow())
// changes both: the consumer delivers no frame beyond them, and the
// decoding side runs no further ahead of delivery than them, unless the
// run may run ahead (it wants more than one frame, or goes on from the run
// before): then it fills every slot in use. A run's consumer may be paused
// alone (pauseConsumer) while decoding and conversion go on into the
// queue, so that a run that goes on where the last one ended finds its
// first frames decoded and converted.
//
// Conversion ahead: once the consumer asks for a converted picture in a run,
// the converting threads convert the queued frames while the consumer
// delivers the one before; each frame is converted once, by whichever side
// comes first, the other waiting for it. A consumer that never looks at the
// pixels (counting) has nothing converted.
//
// A conversion that fails ends the run before its frame: nothing from it on
// is delivered (a dropped frame would shift the numbering of every later
// one), and the run counts as given up once the frame being delivered is
// the last one before it, so that the host learns of the end before it
// waits for a post that will not come.
//
// Threads: one producer (the decoding thread), one consumer (the streaming
// thread) and any number of converters (the converting threads) while a
// run goes; arm() and the accessors after the run belong to the host, with
// all of them joined; allow() and resumeConsumer() to the host with the
// consumer stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/hresult.h"
#include "zedx_av/av_ptr.h"

namespace zedx::av {

class FrameHandoff {
 public:
  struct Item {
    FramePtr picture;  // a reference to the decoder's picture
    double seconds = 0.0;
    std::int64_t seq = 0;  // the frame source's sequence number
    bool last = false;     // the stream has no frame after this one
    std::size_t slot = 0;  // which of the slots in use: for per-slot tools
    // Failed: the frame has no picture (picture is a stand-in), and this
    // says why; nothing is converted for it.
    HRESULT status = S_OK;
  };

  // Converts an item's picture and returns its bytes (valid until the slot
  // is used again); throws when it cannot.
  using Convert = std::function<std::uint8_t*(const Item&)>;
  // How many more frames the host takes in this run; negative when it does
  // not say. Called under the handoff's lock on any side's thread: cheap,
  // and it must not call back into the handoff.
  using Allowance = std::function<std::int64_t()>;

  explicit FrameHandoff(std::size_t capacity);
  FrameHandoff(const FrameHandoff&) = delete;
  FrameHandoff& operator=(const FrameHandoff&) = delete;

  // Host, between runs: empties the queue for a new run, whose second frame
  // waits up to secondFramePause (or a cancel) once the first is delivered,
  // and which uses the first `depth` slots only (at least one, at most the
  // capacity): large pictures are queued fewer at a time.
  void arm(std::chrono::microseconds secondFramePause =
               std::chrono::microseconds::zero(),
           std::size_t depth = std::numeric_limits<std::size_t>::max());
  // Ends both sides' waits for good (until the next arm): the stop of a run.
  void cancel();
  // Host, after arm() or with the consumer paused: from now on the run's
  // frames are bounded by framesAllowed (see above); ahead lets decoding
  // fill every slot whatever it says. An empty function bounds nothing.
  void allow(Allowance framesAllowed, bool ahead);
  // Host, during a run: it asks for more than the frames delivered so far,
  // so once one is delivered the second frame's pause ends at once (called
  // before the first delivery, that changes nothing); and what it allows
  // may have grown, so both sides look again.
  void hostGoesOn();
  // Host: the consumer's next take returns null, while the producer and the
  // converters go on; resumeConsumer, with the consumer stopped, undoes it.
  void pauseConsumer();
  void resumeConsumer();
  // Host, with the consumer paused: the first frame queued, once there is
  // one (waited for), or nothing once the producer finished or the run was
  // cancelled. `later` says whether a second frame is queued whose time is
  // later than the first's.
  struct Queued {
    std::int64_t seq = 0;
    double seconds = 0.0;
    bool later = false;
  };
  std::optional<Queued> firstQueued();

  // Decoding side. Waits until the next frame may be decoded; false when
  // the run was cancelled.
  bool waitForRoom();
  // Queues a reference to picture; false (nothing queued) when cancelled.
  // A failed status queues a frame without a picture of its own.
  bool push(const AVFrame& picture, double seconds, std::int64_t seq, bool last,
            HRESULT status = S_OK);
  // No frame follows: the consumer's next take after the queued frames
  // returns null.
  void finish();

  // Streaming side. The oldest queued frame, or null once the run is
  // cancelled or finished and nothing is queued, or given up. The item
  // stays valid until release(), which must follow every non-null take.
  Item* take();
  void release();
  // True once the producer finished and every frame it queued was
  // delivered.
  bool drained() const;
  // Any thread. True once a conversion failed in this run and no frame
  // before the failed one is left to deliver but the one being delivered.
  bool givenUp() const;
  // The taken item's converted picture: converted here by convert, or by
  // the converting side (waited for). From this call on in the run, the
  // converting side converts the queued frames ahead. Null when the
  // conversion failed.
  std::uint8_t* convertedPicture(const Item& item, const Convert& convert);

  // Converting side: converts queued frames ahead while the consumer asks
  // for converted pictures; returns when the run is cancelled.
  void convertAhead(const Convert& convert);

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
  enum class Conversion { None, Running, Done };
  struct Converted {
    Conversion state = Conversion::None;
    std::uint8_t* bytes = nullptr;  // null when it failed
  };

  bool roomForProducer() const;
  bool mayDeliver() const;
  std::size_t outstanding() const { return queued + (delivering ? 1 : 0); }
  // Runs convert for slot without the lock and records the outcome.
  std::uint8_t* runConversion(std::unique_lock<std::mutex>& lock,
                              std::size_t slot, const Convert& convert);

  mutable std::mutex mutex;
  // Each side sleeps on its own, so that a push wakes only who can use it.
  std::condition_variable forProducer;   // room
  std::condition_variable forConsumer;   // frames, conversions done
  std::condition_variable forConverter;  // frames to convert ahead
  // Guarded by mutex:
  std::vector<Item> slots;
  std::vector<Converted> conversions;  // per slot
  std::size_t inUse;                   // slots of this run, from the first
  bool convertAheadWanted = false;     // in this run
  Allowance allowance;                 // empty: the host does not say
  bool ahead = false;                  // decoding may fill every slot
  bool consumerPaused = false;
  std::size_t head = 0;                // oldest queued (or being delivered)
  std::size_t queued = 0;              // pushed, not yet taken
  bool delivering = false;             // taken, not yet released
  std::int64_t delivered = 0;          // released in this run
  std::chrono::microseconds pause{0};  // before the second frame; then 0
  bool goOn = false;                   // the host ended the pause
  bool cancelled = false;
  bool finished = false;
  // The first frame whose conversion failed in this run.
  std::int64_t failedFrom = kNoFailure;

  static constexpr std::int64_t kNoFailure =
      std::numeric_limits<std::int64_t>::max();
};

}  // namespace zedx::av
