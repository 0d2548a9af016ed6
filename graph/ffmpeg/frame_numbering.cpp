#include "frame_numbering.h"

#include <algorithm>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace zedx::av {
namespace {

// More than any decoder holds back; what is older was dropped.
constexpr std::size_t kMaxSent = 64;

std::int64_t frameLengthOf(const FrameNumbering::Config& config) {
  return av_rescale_q(1, av_inv_q(config.frameRate), config.timeBase);
}

}  // namespace

FrameNumbering::FrameNumbering(const Config& config)
    : config(config),
      heldPicture(makeFrame()),
      timeLine(frameLengthOf(config),
               config.restartsForward
                   ? av_rescale_q(TimeLine::kForwardGapSeconds,
                                  AVRational{1, 1}, config.timeBase)
                   : TimeLine::kNoForwardRestart) {}

std::int64_t FrameNumbering::packet(const StreamEvent& event) {
  if (!config.framesByTime) {
    const std::int64_t offset = timeLine.offsetFor(event.dts);
    if (event.decoded) {
      offsets.push_back(PacketOffset{event.pts, event.packetId, offset});
      if (offsets.size() > kMaxSent) offsets.pop_front();
    }
    return offset;
  }
  if (!event.decoded || event.dts == AV_NOPTS_VALUE) return 0;
  sent.insert(std::upper_bound(sent.begin(), sent.end(), event.dts), event.dts);
  if (sent.size() > kMaxSent) sent.erase(sent.begin());
  return 0;
}

std::int64_t FrameNumbering::offsetOf(const StreamEvent& event) {
  // The picture's own packet, when the decoder names it. Entries of packets
  // whose pictures never came (damage) stay behind for a while, and only a
  // run that read those packets has them, so any other guess would depend
  // on where the run began.
  if (event.packetId > 0) {
    for (auto it = offsets.begin(); it != offsets.end(); ++it) {
      if (it->packetId != event.packetId) continue;
      const std::int64_t offset = it->offset;
      offsets.erase(it);
      return offset;
    }
  }
  // The decoder carries each picture's pts over from its packet; where the
  // stamps restarted, the same pts can come from both sides of the joint,
  // and the older packet's picture comes first.
  if (event.pts != AV_NOPTS_VALUE) {
    for (auto it = offsets.begin(); it != offsets.end(); ++it) {
      if (it->pts != event.pts) continue;
      const std::int64_t offset = it->offset;
      offsets.erase(it);
      return offset;
    }
  }
  return offsets.empty() ? timeLine.offset() : offsets.front().offset;
}

std::int64_t FrameNumbering::placeOf(const StreamEvent& event) {
  const auto behind = static_cast<std::ptrdiff_t>(std::max(0, event.delay));
  std::vector<std::int64_t>::iterator place;
  if (event.dts != AV_NOPTS_VALUE) {
    // Among the entries sent up to the packet that released the picture.
    auto end = std::upper_bound(sent.begin(), sent.end(), event.dts);
    place = end - sent.begin() > behind ? end - behind - 1 : sent.begin();
  } else {
    // Draining: what the decoder gives out now are the pictures it held
    // back, the latest entries, oldest first.
    if (!draining) heldAtEnd = std::max<std::ptrdiff_t>(behind, 1);
    draining = true;
    const auto size = static_cast<std::ptrdiff_t>(sent.size());
    place = sent.begin() + std::max<std::ptrdiff_t>(0, size - heldAtEnd);
    heldAtEnd = std::max<std::ptrdiff_t>(heldAtEnd - 1, 1);
  }
  const std::int64_t ts = *place;
  sent.erase(sent.begin(), place + 1);
  return ts;
}

bool FrameNumbering::picture(const StreamEvent& event) {
  std::int64_t ts = event.bestEffort;
  if (ts == AV_NOPTS_VALUE) ts = event.pts;
  if (config.framesByTime && !sent.empty()) {
    ts = placeOf(event);
  } else if (!config.framesByTime && ts != AV_NOPTS_VALUE) {
    ts += offsetOf(event);
  }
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
  if (event.picture != nullptr) {
    av_frame_move_ref(heldPicture.get(), event.picture);
  }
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
    const std::optional<std::int64_t>& entries =
        config.indexedFrames ? config.indexedFrames : config.frameCount;
    if (config.framesByTime && entries && lastNumber &&
        *lastNumber + 1 < *entries) {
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

void FrameNumbering::restart(std::int64_t timeOffset) {
  timeLine.resume(timeOffset);
  offsets.clear();
  sent.clear();
  draining = false;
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
