// Which coded picture each frame shows, in presentation order, from the
// coded pictures in decoding order.
//
// Pictures are put in presentation order by the codec's rule: by anchors
// for MPEG-1/2/4 and every codec without B pictures (a B picture is shown
// at once, an anchor once the next anchor comes, since the B pictures
// between them are shown first), and by picture order count for H.264,
// within each period from one IDR picture to the next; a picture's place
// there is sure once more pictures of its period follow it than any decoder
// holds back.
//
// Frames are the presented pictures, except in a container that numbers
// frames by its own slots (AVI: one frame per index entry): there the k-th
// presented picture is shown by the k-th slot that carries one, and a slot
// that carries none (an entry without data, a picture that is not coded or
// that the decoder drops) shows the picture of the frame before it. Slots
// before the first picture are no frames.
//
// Threads: one thread at a time, like the picture index that owns it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "coded_picture.h"

namespace zedx::av {

class PictureOrder {
 public:
  enum class Rule { Anchors, PictureOrderCount };

  PictureOrder(Rule rule, bool slots);

  // Coded picture `number` (numbers grow by one from 0, decoding order).
  void add(std::int64_t number, const CodedPicture& picture);
  // No picture follows: every frame is sure now.
  void end();

  struct Frame {
    // The coded picture shown; for a repeat, that of the frame before.
    std::int64_t picture = 0;
    bool repeat = false;
  };
  // The next frame in presentation order, once its picture is sure.
  std::optional<Frame> next();

  // More pictures than any H.264 decoder holds back before it outputs one.
  static constexpr std::size_t kMaxReorder = 16;

 private:
  struct Presented {
    std::int64_t picture = 0;
    bool shown = true;  // false: not coded, the frame before shows again
  };
  void present(const Presented& picture);
  void flushPeriod();
  std::optional<Presented> nextPresented();

  const Rule rule;
  const bool slots;

  // Anchors: the anchor waiting for the next one.
  std::optional<Presented> heldAnchor;
  // Picture order count: this period's pictures not yet sure, by count,
  // then by decoding order.
  std::map<std::pair<std::int32_t, std::int64_t>, Presented> pending;
  // Presented pictures whose frames are not out yet.
  std::deque<Presented> presented;

  // Slots not yet out, in slot order: whether each carries a picture the
  // decoder returns, and whether it has data (its coded picture).
  struct Slot {
    bool carries = false;
    bool data = false;
    std::int64_t picture = 0;
  };
  std::deque<Slot> slotsWaiting;

  std::optional<std::int64_t> lastShown;  // the picture of the last frame
};

}  // namespace zedx::av
