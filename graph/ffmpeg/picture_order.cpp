/*
 * Turns pictures added in decoding order into frames in presentation order. add() holds a picture
 * back until its place is sure, then present() queues it; next() drains that queue, in slot mode
 * pairing it with slotsWaiting. An empty result from next() means nothing is sure yet, and end()
 * releases what is still held.
 */
#include "picture_order.h"

namespace zedx::av {
namespace {

// A picture with data of its own that the decoder returns.
bool carries(const CodedPicture& picture) {
  return picture.size > 0 && picture.kind != PictureKind::NotCoded &&
         !picture.dropped;
}

}  // namespace

PictureOrder::PictureOrder(Rule rule, bool slots) : rule(rule), slots(slots) {}

void PictureOrder::add(std::int64_t number, const CodedPicture& picture) {
  if (slots) {
    const bool carried = carries(picture);
    slotsWaiting.push_back(Slot{carried, picture.size > 0, number});
    // The slot still waits its turn, but its picture stays out of the ordering.
    if (!carried) return;
  } else if (picture.dropped) {
    return;
  }
  const Presented entry{
      number, picture.size > 0 && picture.kind != PictureKind::NotCoded};
  if (rule == Rule::PictureOrderCount) {
    // Flushed before the insert, or a low count in the new period would sort ahead of the old
    // period's pictures.
    if (picture.startsPeriod) flushPeriod();
    pending.emplace(std::make_pair(picture.order, number), entry);
    // The 17th waiting picture pushes out the lowest count, leaving 16.
    if (pending.size() > kMaxReorder) {
      present(pending.begin()->second);
      pending.erase(pending.begin());
    }
    return;
  }
  if (picture.kind == PictureKind::Bidirectional) {
    present(entry);
    return;
  }
  // I0 P1 B2 B3 P4 comes out as 0, 2, 3, 1, with 4 held until end().
  if (heldAnchor) present(*heldAnchor);
  heldAnchor = entry;
}

void PictureOrder::end() {
  if (heldAnchor) present(*heldAnchor);
  heldAnchor.reset();
  flushPeriod();
}

void PictureOrder::flushPeriod() {
  for (const auto& entry : pending) present(entry.second);
  pending.clear();
}

void PictureOrder::present(const Presented& picture) {
  presented.push_back(picture);
}

std::optional<PictureOrder::Presented> PictureOrder::nextPresented() {
  if (presented.empty()) return std::nullopt;
  Presented front = presented.front();
  presented.pop_front();
  return front;
}

std::optional<PictureOrder::Frame> PictureOrder::next() {
  for (;;) {
    if (slots) {
      if (slotsWaiting.empty()) return std::nullopt;
      const Slot slot = slotsWaiting.front();
      if (!slot.carries) {
        slotsWaiting.pop_front();
        if (lastShown) return Frame{*lastShown, true};
        // Before the first picture, an empty entry is no frame; one with
        // data the decoder returns nothing for is a frame all the same (the
        // container counts it), refused when read.
        if (!slot.data) continue;
        lastShown = slot.picture;
        return Frame{slot.picture, false};
      }
      std::optional<Presented> picture = nextPresented();
      // The slot stays queued, so a later call can still pair it.
      if (!picture) return std::nullopt;
      slotsWaiting.pop_front();
      lastShown = picture->picture;
      return Frame{picture->picture, false};
    }
    std::optional<Presented> picture = nextPresented();
    if (!picture) return std::nullopt;
    if (!picture->shown) {
      // With nothing shown yet there is nothing to repeat, so no frame results.
      if (!lastShown) continue;
      return Frame{*lastShown, true};
    }
    lastShown = picture->picture;
    return Frame{picture->picture, false};
  }
}

}  // namespace zedx::av
