#include "frame_numbering.h"

#include <algorithm>

namespace zedx::av {

FrameNumbering::FrameNumbering(const Config& config)
    : config(config), heldPicture(makeFrame()) {}

void FrameNumbering::packet(const StreamEvent& /*event*/) {}

bool FrameNumbering::picture(const StreamEvent& event) {
  std::int64_t ts = event.bestEffort;
  if (ts == AV_NOPTS_VALUE) ts = event.pts;
  if (ts == AV_NOPTS_VALUE && lastTs != AV_NOPTS_VALUE) {
    ts = lastTs + frameClock.frameLength();
  }
  if (!clockSet) {
    if (ts == AV_NOPTS_VALUE) ts = 0;
    frameClock = FrameClock(config.timeBase, config.frameRate, ts);
    clockSet = true;
  }
  if (ts == AV_NOPTS_VALUE) {
    // No stamp and nothing decoded before it since the seek (a drained
    // frame): its place is unknown, and a guess would mislabel it.
    return false;
  }
  std::int64_t number = frameClock.numberOf(ts);
  if (lastNumber && number <= *lastNumber) {
    // Out of order or duplicated stamps: the decoder's order stands.
    number = *lastNumber + 1;
    ts = config.framesByTime ? frameClock.tsOf(number)
                             : std::max(ts, lastTs + 1);
  }
  bool beforeStart = number < 0;
  bool pastStatedEnd =
      config.framesByTime && config.frameCount && number >= *config.frameCount;
  if (beforeStart || pastStatedEnd) return false;
  av_frame_unref(heldPicture.get());
  av_frame_move_ref(heldPicture.get(), event.picture);
  held = true;
  heldNum = number;
  heldStamp = ts;
  lastTs = ts;
  return true;
}

void FrameNumbering::end(const StreamEvent& event) {
  ended = true;
  endOfFile = event.endOfFile;
}

std::optional<FrameNumbering::Numbered> FrameNumbering::next() {
  std::optional<std::int64_t> repeat;
  if (held) {
    if (config.framesByTime && lastNumber && *lastNumber + 1 < heldNum) {
      repeat = *lastNumber + 1;
    } else {
      held = false;
      lastNumber = heldNum;
      return Numbered{heldNum, heldStamp, frameClock.secondsOf(heldStamp),
                      false};
    }
  } else if (ended) {
    // Index entries without data at the very end still count as frames.
    if (config.framesByTime && config.frameCount && lastNumber &&
        *lastNumber + 1 < *config.frameCount) {
      repeat = *lastNumber + 1;
    } else {
      if (endOfFile && lastNumber) seen = *lastNumber + 1;
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  const std::int64_t ts = frameClock.tsOf(*repeat);
  lastNumber = *repeat;
  lastTs = ts;
  return Numbered{*repeat, ts, frameClock.secondsOf(ts), true};
}

void FrameNumbering::takePicture(AVFrame* dest) {
  av_frame_move_ref(dest, heldPicture.get());
}

void FrameNumbering::restart() {
  av_frame_unref(heldPicture.get());
  held = false;
  lastNumber.reset();
  lastTs = AV_NOPTS_VALUE;
  ended = false;
  endOfFile = false;
}

void FrameNumbering::dropHeld() {
  av_frame_unref(heldPicture.get());
  held = false;
}

void FrameNumbering::continueAfter(std::int64_t number, std::int64_t ts) {
  lastNumber = number;
  if (!held) lastTs = ts;
}

}  // namespace zedx::av
