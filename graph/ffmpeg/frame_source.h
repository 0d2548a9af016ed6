// The video stream as numbered frames in presentation order: positions by
// frame number or time through the picture index, decodes from where the
// index says decoding must start, and hands out exactly the pictures the
// index names.
//
// Each decoded picture carries the number of its coded picture; the index
// says which frame shows it. A picture the index does not expect next is
// never handed out as another frame: a frame whose picture does not come
// (damage: the decoder refused it, or its packet could not be read) is
// handed out as failed, with a status and no picture, so the host learns
// which frame could not be delivered. Frames before the target of a
// position are decoded but never handed on (those that nothing decoded
// later refers to, not even decoded); decoding goes on from where it
// is instead of a new start when it has not passed the target and started
// no later than the target's own start.
//
// The recent frames stay decoded, so a position among them costs nothing.
// Where pictures are not wanted (counting), nothing is decoded at all: the
// frames come from the index.
//
// Threads: one thread at a time (the host while the graph is stopped, the
// graph's decoding thread while it runs); the graph's start and stop order
// the hand-over.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <set>

#include "decoder.h"
#include "packet_reader.h"
#include "picture_decoder.h"
#include "picture_index.h"
#include "platform/hresult.h"
#include "work_counters.h"
#include "zedx_av/av_ptr.h"

namespace zedx::av {

struct FrameEntry {
  FramePtr picture;         // empty when failed or not decoded (counting)
  std::int64_t number = 0;  // frame number, 0 for the stream's first frame
  double seconds = 0.0;     // from the index
  HRESULT status = S_OK;    // failed: why the picture is missing
};

class FrameSource {
 public:
  enum class Step { Ready, End, Interrupted };

  // index, reader, decoder and counters must outlive the source. ring: how
  // many decoded frames are kept.
  FrameSource(PictureIndex& index, PacketReader& reader, Decoder& decoder,
              WorkCounters& counters, std::size_t ring);
  ~FrameSource();

  // Decodes the first frame that decodes (frame 0 unless damage at the
  // start hides it). False when none of the first frames decodes.
  bool begin();
  // That frame's picture, valid after begin() succeeded.
  const AVFrame& firstPicture() const { return *first; }

  // The next frame handed out is frame n (nothing when n is past the end).
  void positionAtFrame(std::int64_t n);
  // The next frame handed out is the last one whose time is at or before
  // seconds, or the first frame when seconds precedes it; nothing when
  // seconds lies past the end of the last frame.
  void positionAtSeconds(double seconds);

  // Whether the frames handed out need their pictures: false while a run
  // only counts them, which then decodes nothing.
  void wantPictures(bool wanted) { picturesWanted = wanted; }

  // Whether there is a next frame: listed in the index, nothing decoded.
  Step available();
  // Makes the next frame ready: listed, and decoded (or failed) when
  // pictures are wanted. End: there is no such frame. Interrupted: the
  // reader's stop flag is set; calling again once it is cleared goes on
  // without losing or repeating a frame.
  Step prepare();
  // The next frame; valid after prepare() returned Ready, until the next
  // call of any other operation.
  const FrameEntry& current() const;
  // Whether a frame follows the next one: End when it is the last.
  Step following();
  void advance() { ++cursor; }
  // The number of the next frame to hand out.
  std::int64_t cursorFrame() const { return cursor; }

  // The decoder lost what it held (Decoder::startThreads): decoding starts
  // afresh where the next frame needs it. The frames decoded so far are
  // forgotten too: on damaged data a decoder with threads may decode
  // otherwise than one without, and every frame must come from the same.
  void decoderRestarted();

 private:
  // Makes frame n (listed) decoded or failed in the ring.
  Step produce(std::int64_t n);
  void keep(std::int64_t n, const AVFrame* picture, HRESULT status);
  // Frames from `from` to `last` that this run has not put out: their
  // pictures will not come.
  void failBetween(std::int64_t from, std::int64_t last);
  // A decoded picture, held until every picture decoded before it has come
  // out (or is known lost), so that damage in its references is known
  // before it is kept.
  struct Held {
    std::int64_t frame = 0;
    std::int64_t picture = 0;
    bool damaged = false;
    FramePtr image;
  };
  // A run from coded picture `from` for frame `wanted`: the pictures no
  // later one refers to whose frames come before it are not decoded.
  void startRun(std::int64_t from, std::int64_t wanted);
  // Coded picture k showed damage.
  void noteDamage(std::int64_t k);
  // Notes the pictures sent since, which will come out.
  Step expectSent();
  void take(std::int64_t picture, bool damaged);
  bool releasable(const Held& picture) const;
  // Keeps the oldest held picture (or fails it); shown: the first frame
  // this production needs.
  void release(std::int64_t shown);
  bool inRing(std::int64_t n) const {
    return n >= ringFirst &&
           n < ringFirst + static_cast<std::int64_t>(ring.size());
  }
  FrameEntry& at(std::int64_t n) {
    return ring[static_cast<std::size_t>(n - ringFirst)];
  }

  PictureIndex& index;
  PictureDecoder pictures;
  const std::size_t capacity;

  // Decoded frames, consecutive, from ringFirst.
  std::deque<FrameEntry> ring;
  std::int64_t ringFirst = 0;
  FramePtr first;

  std::int64_t cursor = 0;
  bool picturesWanted = true;
  // The last frame the current decoding run put out (-1 none yet).
  std::int64_t lastOut = -1;
  // A decoded picture whose frame is not known yet (a stop came first).
  FramePtr stashed;
  std::int64_t stashedNumber = -1;
  bool stashedDamaged = false;
  // The last coded picture of this run the decoder called damaged or lost
  // (-1 none): the frames decoded from a start at or before it may show
  // what its damage left, so they are failed too.
  std::int64_t damagedAt = -1;
  // This run's pictures sent and expected out, not out yet; those below
  // expectedUpTo are noted.
  std::set<std::int64_t> outstanding;
  std::int64_t expectedUpTo = 0;
  std::deque<Held> held;
  // What current() returns for a frame that is not decoded.
  FrameEntry listed;
};

}  // namespace zedx::av
