#include "frame_source.h"

#include <algorithm>
#include <new>

#include "zedx/status.h"

namespace zedx::av {
namespace {

// Frames looked at for the first one that decodes.
constexpr std::int64_t kFramesToFirstPicture = 16;

}  // namespace

FrameSource::FrameSource(PictureIndex& index, PacketReader& reader,
                         Decoder& decoder, WorkCounters& counters,
                         std::size_t ring)
    : index(index),
      pictures(reader, index, decoder, counters),
      capacity(std::max<std::size_t>(ring, 2)),
      first(makeFrame()),
      stashed(makeFrame()) {
  listed.picture = makeFrame();
}

FrameSource::~FrameSource() = default;

bool FrameSource::begin() {
  // The first frame that decodes shows the pictures' size and format; the
  // frames before it (damage at the very start) are listed all the same,
  // and refused when read.
  for (std::int64_t n = 0; n < kFramesToFirstPicture; ++n) {
    if (index.reach(n) != PictureIndex::Step::Ready) return false;
    if (produce(n) != Step::Ready || !inRing(n)) return false;
    const FrameEntry& entry = at(n);
    if (SUCCEEDED(entry.status) && entry.picture->buf[0] != nullptr) {
      return av_frame_ref(first.get(), entry.picture.get()) >= 0;
    }
  }
  return false;
}

void FrameSource::positionAtFrame(std::int64_t n) {
  cursor = std::max<std::int64_t>(n, 0);
}

void FrameSource::positionAtSeconds(double seconds) {
  std::int64_t n = 0;
  switch (index.frameAt(seconds, n)) {
    case PictureIndex::Step::Ready:
      cursor = n;
      break;
    case PictureIndex::Step::End:
      // Past the last frame: the index has ended, so nothing follows.
      cursor = index.frameCount();
      break;
    case PictureIndex::Step::Interrupted:
      // Only a stopping run sets the flag; positions come between runs.
      break;
  }
}

FrameSource::Step FrameSource::available() {
  switch (index.reach(cursor)) {
    case PictureIndex::Step::Ready:
      return Step::Ready;
    case PictureIndex::Step::End:
      return Step::End;
    case PictureIndex::Step::Interrupted:
      break;
  }
  return Step::Interrupted;
}

FrameSource::Step FrameSource::prepare() {
  switch (index.reach(cursor)) {
    case PictureIndex::Step::End:
      return Step::End;
    case PictureIndex::Step::Interrupted:
      return Step::Interrupted;
    case PictureIndex::Step::Ready:
      break;
  }
  if (picturesWanted) {
    const Step step = produce(cursor);
    // Whatever the run did, a ready frame is in the ring: one it could not
    // reach is failed, never shown with another's picture.
    if (step == Step::Ready && !inRing(cursor)) {
      keep(cursor, nullptr, ZEDX_E_FRAME_NOT_DECODED);
    }
    return step;
  }
  av_frame_unref(listed.picture.get());
  listed.number = cursor;
  listed.seconds = index.frame(cursor).seconds;
  listed.status = S_OK;
  return Step::Ready;
}

const FrameEntry& FrameSource::current() const {
  if (picturesWanted && inRing(cursor)) {
    return ring[static_cast<std::size_t>(cursor - ringFirst)];
  }
  return listed;
}

FrameSource::Step FrameSource::following() {
  switch (index.reach(cursor + 1)) {
    case PictureIndex::Step::Ready:
      return Step::Ready;
    case PictureIndex::Step::End:
      return Step::End;
    case PictureIndex::Step::Interrupted:
      break;
  }
  return Step::Interrupted;
}

void FrameSource::keep(std::int64_t n, const AVFrame* picture, HRESULT status) {
  const std::int64_t end = ringFirst + static_cast<std::int64_t>(ring.size());
  if (inRing(n)) return;
  if (n != end) {
    // Not the successor of the newest: the ring starts again at n.
    ring.clear();
    ringFirst = n;
  }
  FrameEntry entry;
  entry.picture = makeFrame();
  if (picture != nullptr && av_frame_ref(entry.picture.get(), picture) < 0) {
    throw std::bad_alloc();
  }
  entry.number = n;
  entry.seconds = index.frame(n).seconds;
  entry.status = status;
  ring.push_back(std::move(entry));
  while (ring.size() > capacity) {
    ring.pop_front();
    ++ringFirst;
  }
}

void FrameSource::decoderRestarted() {
  pictures.forget();
  ring.clear();
  ringFirst = 0;
  held.clear();
  outstanding.clear();
  av_frame_unref(stashed.get());
}

void FrameSource::noteDamage(std::int64_t k) {
  // Only a picture this run can decode exactly shows damage: one that
  // needs an earlier start (the B pictures an open group shows before its
  // key) may come out wrong, or not at all, whatever the file holds.
  const std::optional<std::int64_t> frame = index.frameOf(k);
  if (frame && index.frame(*frame).decodeFrom < pictures.runStart()) return;
  damagedAt = std::max(damagedAt, k);
}

void FrameSource::startRun(std::int64_t from, std::int64_t wanted) {
  pictures.startAt(from, wanted);
  lastOut = -1;
  damagedAt = -1;
  outstanding.clear();
  expectedUpTo = from;
  held.clear();
  av_frame_unref(stashed.get());
}

FrameSource::Step FrameSource::expectSent() {
  for (; expectedUpTo < pictures.nextPicture(); ++expectedUpTo) {
    if (index.place(expectedUpTo) == PictureIndex::Step::Interrupted) {
      return Step::Interrupted;
    }
    // Expected out: the pictures that show in frames, that this run can
    // decode exactly and did not leave out.
    const std::optional<std::int64_t> frame = index.frameOf(expectedUpTo);
    if (frame && index.frame(*frame).decodeFrom >= pictures.runStart() &&
        !pictures.leftOut(expectedUpTo)) {
      outstanding.insert(expectedUpTo);
    }
  }
  return Step::Ready;
}

void FrameSource::take(std::int64_t k, bool damaged) {
  if (damaged && k >= 0) noteDamage(k);
  // The decoder puts pictures out in presentation order: one it sent that
  // should have come before this one will not come.
  if (outstanding.erase(k) == 1) {
    const std::int64_t frame = *index.frameOf(k);
    for (auto it = outstanding.begin(); it != outstanding.end();) {
      if (*index.frameOf(*it) < frame) {
        noteDamage(*it);
        it = outstanding.erase(it);
      } else {
        ++it;
      }
    }
    Held next;
    next.frame = frame;
    next.picture = k;
    next.damaged = damaged;
    next.image = makeFrame();
    av_frame_move_ref(next.image.get(), stashed.get());
    held.push_back(std::move(next));
  }
  // Otherwise a picture that shows in no frame, or one put out again.
  av_frame_unref(stashed.get());
}

bool FrameSource::releasable(const Held& picture) const {
  // Pictures decoded before it may be its references: their damage must
  // be known first, and they come out later only when shown later.
  return outstanding.empty() || *outstanding.begin() > picture.picture;
}

void FrameSource::release(std::int64_t shown) {
  Held picture = std::move(held.front());
  held.pop_front();
  if (picture.frame <= lastOut) return;
  // Frames this run passed that the target needs: their pictures never
  // came.
  if (picture.frame > shown) failBetween(shown, picture.frame - 1);
  lastOut = picture.frame;
  if (picture.frame < shown) return;
  // A damaged picture, or one decoded from a start before damage, differs
  // with the decoder's history: refused, not delivered.
  const bool damaged =
      picture.damaged ||
      (damagedAt >= 0 && index.frame(picture.frame).decodeFrom <= damagedAt);
  if (damaged) {
    keep(picture.frame, nullptr, ZEDX_E_FRAME_NOT_DECODED);
  } else {
    keep(picture.frame, picture.image.get(), S_OK);
  }
}

void FrameSource::failBetween(std::int64_t from, std::int64_t last) {
  // Frames in the ring keep what they hold; the others, wherever the ring
  // stands, are failed (keep starts the ring again where they do not
  // follow it).
  for (std::int64_t n = std::max(from, lastOut + 1); n <= last; ++n) {
    keep(n, nullptr, ZEDX_E_FRAME_NOT_DECODED);
  }
}

FrameSource::Step FrameSource::produce(std::int64_t n) {
  if (inRing(n)) return Step::Ready;
  // A repeat shows the picture of the last frame before it that is none.
  const std::int64_t shown = index.shownBy(n);
  if (!inRing(shown)) {
    const std::int64_t from = index.frame(shown).decodeFrom;
    // Decoding on reaches the frame exactly when this run started no later
    // than the frame's own start, has not passed that start (else a new
    // start there skips what lies between), and has not put the frame out.
    // It is taken when it costs no more than a new start: the run began
    // there, or what it put out has reached the frame the start shows.
    const std::optional<std::int64_t> startFrame = index.frameOf(from);
    const bool onTheWay = pictures.started() && pictures.runStart() <= from &&
                          from <= pictures.nextPicture() && lastOut < shown &&
                          shown >= pictures.wantedFrom() &&
                          (from == pictures.runStart() || !startFrame ||
                           lastOut + 1 >= *startFrame);
    if (onTheWay && pictures.finished()) {
      // This run ended before the frame, and another from the same start
      // would end alike.
      failBetween(shown, n);
      return Step::Ready;
    }
    if (!onTheWay) startRun(from, shown);
    while (!inRing(shown)) {
      if (!held.empty() && releasable(held.front())) {
        release(shown);
        continue;
      }
      if (stashed->buf[0] == nullptr) {
        const PictureDecoder::Step step = pictures.step();
        if (step == PictureDecoder::Step::Interrupted) return Step::Interrupted;
        if (step == PictureDecoder::Step::End) {
          // What never came is lost; what waited for it goes now.
          for (std::int64_t k : pictures.takeRefused()) noteDamage(k);
          for (std::int64_t lost : outstanding) noteDamage(lost);
          outstanding.clear();
          while (!held.empty()) release(shown);
          failBetween(shown, n);
          return Step::Ready;
        }
        stashedNumber = pictures.pictureNumber();
        stashedDamaged = pictures.pictureDamaged();
        for (std::int64_t k : pictures.takeRefused()) noteDamage(k);
        av_frame_move_ref(stashed.get(), pictures.picture());
      }
      // Every picture sent so far is listed; only its place may need the
      // pictures after it, which a stop can interrupt: the picture waits.
      if (expectSent() == Step::Interrupted) return Step::Interrupted;
      take(stashedNumber, stashedDamaged);
    }
  }
  if (n == shown) return Step::Ready;
  // The repeats up to n show what shown shows.
  FramePtr picture = makeFrame();
  const FrameEntry& source = at(shown);
  if (source.picture->buf[0] != nullptr &&
      av_frame_ref(picture.get(), source.picture.get()) < 0) {
    throw std::bad_alloc();
  }
  const HRESULT status = source.status;
  for (std::int64_t k = ringFirst + static_cast<std::int64_t>(ring.size());
       k <= n; ++k) {
    keep(k, picture->buf[0] != nullptr ? picture.get() : nullptr, status);
  }
  return Step::Ready;
}

}  // namespace zedx::av
