#include "frame_source.h"

#include <algorithm>
#include <cmath>
#include <iterator>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace zedx::av {
namespace {

// Consecutive decoding errors after which a stream counts as ended: damage
// ends the stream instead of spinning.
constexpr int kMaxErrorsInRow = 256;
// Video packets skipped while waiting for a key frame after a seek before
// the wait is given up (a file whose packets carry no key flags).
constexpr int kMaxPacketsWithoutKey = 600;
// Seeks tried for one target before starting from the beginning.
constexpr int kSeekAttempts = 8;

}  // namespace

FrameSource::FrameSource(Demuxer& demuxer, Decoder& decoder,
                         const Config& config, WorkCounters& counters)
    : demuxer(demuxer),
      decoder(decoder),
      config(config),
      counters(counters),
      timeBase(demuxer.stream(config.stream)->time_base),
      ring(std::max<std::size_t>(config.ringCapacity, 4)),
      packet(makePacket()),
      decoded(makeFrame()),
      held(makeFrame()) {}

bool FrameSource::begin() {
  if (produce() != Step::Ready) return false;
  cursor = ring.beginSeq();
  if (firstPacketTs != AV_NOPTS_VALUE) {
    seekBias = std::max<std::int64_t>(0, frameClock.firstTs() - firstPacketTs);
  }
  return true;
}

const AVFrame& FrameSource::firstPicture() const {
  return *ring.at(ring.beginSeq()).picture;
}

bool FrameSource::stepBackTo(std::int64_t seq) {
  if (seq == cursor) return true;
  if (seq < ring.beginSeq() || seq > cursor) return false;
  cursor = seq;
  return true;
}

FrameSource::Step FrameSource::prepare(int ahead) {
  if (beyondEnd) return Step::End;
  while (ring.endSeq() <= cursor + ahead) {
    Step step = produce();
    if (step != Step::Ready) return step;
  }
  return Step::Ready;
}

FrameSource::Step FrameSource::produce() {
  if (demuxer.wasInterrupted() && !ring.empty()) {
    Step step = resync();
    if (step != Step::Ready) return step;
  }
  for (;;) {
    if (holding) {
      if (config.framesByTime && lastNumber && *lastNumber + 1 < heldNumber) {
        pushRepeat(*lastNumber + 1);
      } else {
        pushHeld();
      }
      return Step::Ready;
    }
    if (decoderFinished) {
      // Index entries without data at the very end still count as frames.
      if (config.framesByTime && config.frameCount && lastNumber &&
          *lastNumber + 1 < *config.frameCount) {
        pushRepeat(*lastNumber + 1);
        return Step::Ready;
      }
      if (endOfFile && lastNumber) seenFrameCount = *lastNumber + 1;
      return Step::End;
    }
    if (decodeOne() == Step::Interrupted) return Step::Interrupted;
  }
}

// Decodes until a frame is held or the decoder has nothing more.
FrameSource::Step FrameSource::decodeOne() {
  for (;;) {
    int result = decoder.receive(decoded.get());
    if (result >= 0) {
      bump(counters.framesDecoded);
      errorsInRow = 0;
      if (accept()) return Step::Ready;
      continue;
    }
    if (result == AVERROR_EOF ||
        (result == AVERROR(EAGAIN) && decoder.draining())) {
      decoderFinished = true;
      endOfFile = true;
      return Step::Ready;
    }
    if (result != AVERROR(EAGAIN)) {
      if (++errorsInRow > kMaxErrorsInRow) {
        decoderFinished = true;
        return Step::Ready;
      }
      continue;
    }
    if (!packetPending) {
      Demuxer::Read read = demuxer.read(packet.get());
      if (read == Demuxer::Read::Interrupted) return Step::Interrupted;
      if (read == Demuxer::Read::EndOfFile) {
        decoder.drain();
        continue;
      }
      // A chunk without data (an AVI repeat frame) shows as a gap in the
      // time stamps; an empty packet would drain the decoder.
      if (packet->stream_index != config.stream || packet->size == 0) {
        continue;
      }
      if (firstPacketTs == AV_NOPTS_VALUE) {
        firstPacketTs =
            packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
      }
      const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      if (key && !config.framesByTime && packet->pts != AV_NOPTS_VALUE) {
        keyFrames.emplace(packet->pts, packet->dts != AV_NOPTS_VALUE
                                           ? packet->dts
                                           : packet->pts - seekBias);
      }
      if (waitingForKey) {
        const bool reached =
            skipUntilKeyPts == AV_NOPTS_VALUE ||
            (packet->pts != AV_NOPTS_VALUE && packet->pts >= skipUntilKeyPts);
        if (!(key && reached) && ++packetsWithoutKey < kMaxPacketsWithoutKey) {
          continue;
        }
        waitingForKey = false;
        skipUntilKeyPts = AV_NOPTS_VALUE;
      }
      packetPending = true;
    }
    result = decoder.send(packet.get());
    // After receive asked for input, send must take the packet; EAGAIN here
    // again would loop for ever, so the packet is dropped then as well.
    packetPending = false;
    av_packet_unref(packet.get());
    if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
      if (++errorsInRow > kMaxErrorsInRow) {
        decoderFinished = true;
        return Step::Ready;
      }
    }
  }
}

// Numbers the frame just decoded and holds it; false when it is dropped.
bool FrameSource::accept() {
  std::int64_t ts = decoded->best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) ts = decoded->pts;
  if (ts == AV_NOPTS_VALUE && lastTs != AV_NOPTS_VALUE) {
    ts = lastTs + frameClock.frameLength();
  }
  if (!clockReady) {
    if (ts == AV_NOPTS_VALUE) ts = 0;
    frameClock = FrameClock(timeBase, config.frameRate, ts);
    clockReady = true;
  }
  if (ts == AV_NOPTS_VALUE) {
    // No stamp and nothing decoded before it since the seek (a drained
    // frame): its place is unknown, and a guess would mislabel it.
    av_frame_unref(decoded.get());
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
  if (beforeStart || pastStatedEnd) {
    av_frame_unref(decoded.get());
    return false;
  }
  av_frame_unref(held.get());
  av_frame_move_ref(held.get(), decoded.get());
  holding = true;
  heldNumber = number;
  heldTs = ts;
  lastTs = ts;
  return true;
}

void FrameSource::pushHeld() {
  FrameEntry& entry = ring.push();
  av_frame_move_ref(entry.picture.get(), held.get());
  entry.number = heldNumber;
  entry.ts = heldTs;
  entry.seconds = frameClock.secondsOf(heldTs);
  holding = false;
  lastNumber = heldNumber;
}

void FrameSource::pushRepeat(std::int64_t number) {
  // The previous picture stays the newest entry while the slot is taken:
  // the ring drops its oldest entry, never its newest.
  const AVFrame* previous = ring.back().picture.get();
  FrameEntry& entry = ring.push();
  if (av_frame_ref(entry.picture.get(), previous) < 0) throw std::bad_alloc();
  entry.number = number;
  entry.ts = frameClock.tsOf(number);
  entry.seconds = frameClock.secondsOf(entry.ts);
  lastNumber = number;
  lastTs = entry.ts;
}

void FrameSource::resetDecoding() {
  decoder.flush();
  av_packet_unref(packet.get());
  packetPending = false;
  av_frame_unref(held.get());
  holding = false;
  lastNumber.reset();
  lastTs = AV_NOPTS_VALUE;
  decoderFinished = false;
  endOfFile = false;
  waitingForKey = true;
  skipUntilKeyPts = AV_NOPTS_VALUE;
  packetsWithoutKey = 0;
  errorsInRow = 0;
}

// Seeks so that decoding restarts at a frame at or before targetTs (or at
// the stream's first frame) and holds that frame.
FrameSource::Step FrameSource::restartAt(std::int64_t targetTs) {
  std::int64_t seekTs = targetTs - seekBias;
  std::int64_t knownKey = AV_NOPTS_VALUE;
  auto after = keyFrames.upper_bound(targetTs);
  if (after != keyFrames.begin()) {
    knownKey = std::prev(after)->first;
    seekTs = std::prev(after)->second;
  }
  std::int64_t step = std::max(frameClock.frameLength(),
                               av_rescale_q(1, AVRational{1, 1}, timeBase));
  for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
    bool fromStart = attempt + 1 == kSeekAttempts || seekTs <= firstPacketTs;
    if (!demuxer.seek(config.stream, fromStart ? firstPacketTs : seekTs) &&
        !fromStart) {
      // The container cannot seek there; the start always works.
      demuxer.seek(config.stream, firstPacketTs);
      fromStart = true;
    }
    resetDecoding();
    // Only the first attempt trusts the index; a retry means the seek
    // landed after the key frame, and the search steps back from there.
    if (attempt == 0 && !fromStart) skipUntilKeyPts = knownKey;
    if (decodeOne() == Step::Interrupted) return Step::Interrupted;
    if (holding && (heldTs <= targetTs || heldNumber <= 0 || fromStart)) {
      return Step::Ready;
    }
    if (!holding && fromStart) return Step::End;
    // The container landed late (MPEG program streams, ASF): further back.
    seekTs = std::min(seekTs, holding ? heldTs - seekBias : seekTs) - step;
    step *= 2;
  }
  return holding ? Step::Ready : Step::End;
}

// After an interrupted read the demuxer's position is lost: seek again and
// skip what the ring already holds, so that the next frame follows the
// newest entry.
FrameSource::Step FrameSource::resync() {
  const std::int64_t resumeNumber = ring.back().number;
  const std::int64_t resumeTs = ring.back().ts;
  Step step = restartAt(resumeTs);
  if (step == Step::Interrupted) return step;
  while (holding && heldNumber <= resumeNumber) {
    av_frame_unref(held.get());
    holding = false;
    if (decodeOne() == Step::Interrupted) return Step::Interrupted;
    if (decoderFinished) break;
  }
  lastNumber = resumeNumber;
  if (!holding) lastTs = resumeTs;
  return Step::Ready;
}

bool FrameSource::forwardIsCheaper(std::int64_t targetTs) const {
  if (ring.empty() || demuxer.wasInterrupted()) return false;
  // Only the repeats at the very end can follow; nothing is read for them.
  if (decoderFinished) return true;
  std::int64_t backTs = ring.back().ts;
  if (targetTs <= backTs + 4 * frameClock.frameLength()) return true;
  AVStream* stream = demuxer.stream(config.stream);
  if (config.framesByTime && avformat_index_get_entries_count(stream) > 0) {
    // The key frame a seek would land on lies behind the decoder already.
    const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(
        stream, targetTs - seekBias, AVSEEK_FLAG_BACKWARD);
    return key != nullptr && key->timestamp + seekBias <= backTs;
  }
  auto after = keyFrames.upper_bound(targetTs);
  if (after != keyFrames.begin()) {
    // A seek would start at this key frame; decoding on is cheaper only
    // when the decoder is past it already.
    return std::prev(after)->first <= backTs;
  }
  return targetTs - backTs <= av_rescale_q(1, AVRational{1, 1}, timeBase);
}

void FrameSource::positionAtFrame(std::int64_t n) {
  beyondEnd = false;
  n = std::max<std::int64_t>(n, 0);
  if (config.frameCount && n >= *config.frameCount) {
    cursor = ring.endSeq();
    beyondEnd = true;
    return;
  }
  bool inRing = !ring.empty() && ring.at(ring.beginSeq()).number <= n &&
                n <= ring.back().number;
  if (inRing) {
    for (cursor = ring.beginSeq(); ring.at(cursor).number < n;) ++cursor;
    return;
  }
  std::int64_t targetTs = frameClock.tsOf(n);
  if (!(!ring.empty() && n > ring.back().number &&
        forwardIsCheaper(targetTs))) {
    ring.clear();
    if (restartAt(targetTs) != Step::Ready) {
      cursor = ring.endSeq();
      beyondEnd = true;
      return;
    }
  }
  for (;;) {
    if (!ring.empty() && ring.back().number >= n) {
      cursor = ring.endSeq() - 1;
      return;
    }
    if (produce() != Step::Ready) {
      cursor = ring.endSeq();
      beyondEnd = true;
      return;
    }
  }
}

bool FrameSource::lastFrameCovers(double seconds) const {
  return !ring.empty() &&
         frameClock.secondsOf(ring.back().ts + frameClock.frameLength()) >
             seconds;
}

// Decodes on until a frame later than seconds appears; the one before it is
// the answer (or the stream's first frame when that is already later). A
// frame exactly at seconds is the answer at once: times only grow, so no
// later frame can be at or before it, and a read at a recorded time decodes
// nothing beyond its frame.
void FrameSource::settleForward(double seconds) {
  for (;;) {
    if (!ring.empty() && ring.back().seconds == seconds) {
      cursor = ring.endSeq() - 1;
      return;
    }
    if (!ring.empty() && ring.back().seconds > seconds) {
      std::int64_t last = ring.endSeq() - 1;
      cursor = last > ring.beginSeq() ? last - 1 : last;
      return;
    }
    if (produce() != Step::Ready) {
      if (lastFrameCovers(seconds)) {
        cursor = ring.endSeq() - 1;
      } else {
        cursor = ring.endSeq();
        beyondEnd = true;
      }
      return;
    }
  }
}

void FrameSource::positionAtSeconds(double seconds) {
  beyondEnd = false;
  if (!(seconds > 0.0)) seconds = 0.0;  // also NaN
  if (!ring.empty()) {
    const FrameEntry& front = ring.at(ring.beginSeq());
    if (front.seconds <= seconds || front.number == 0) {
      for (std::int64_t seq = ring.beginSeq(); seq < ring.endSeq(); ++seq) {
        if (ring.at(seq).seconds == seconds) {
          cursor = seq;
          return;
        }
        if (ring.at(seq).seconds > seconds) {
          cursor = seq > ring.beginSeq() ? seq - 1 : seq;
          return;
        }
      }
      if (forwardIsCheaper(frameClock.tsAt(seconds))) {
        settleForward(seconds);
        return;
      }
    }
  }
  ring.clear();
  cursor = ring.endSeq();
  if (restartAt(frameClock.tsAt(seconds)) != Step::Ready) {
    beyondEnd = true;
    return;
  }
  settleForward(seconds);
}

}  // namespace zedx::av
