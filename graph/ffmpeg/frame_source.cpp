#include "frame_source.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

#include "decode_loop.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace zedx::av {
namespace {

// Seeks tried for one target before starting from the beginning.
constexpr int kSeekAttempts = 8;

FrameNumbering::Config numberingConfig(const FrameSource::Config& config,
                                       AVRational timeBase) {
  FrameNumbering::Config numbering;
  numbering.timeBase = timeBase;
  numbering.frameRate = config.frameRate;
  numbering.framesByTime = config.framesByTime;
  numbering.frameCount = config.frameCount;
  numbering.indexedFrames = config.indexedFrames;
  numbering.restartsForward = config.restartsForward;
  return numbering;
}

}  // namespace

FrameSource::FrameSource(Demuxer& demuxer, Decoder& decoder,
                         const Config& config, WorkCounters& counters)
    : ownStream(std::make_unique<DecodeLoop>(demuxer, decoder, config.stream,
                                             counters)),
      stream(*ownStream),
      config(config),
      numbering(numberingConfig(config, stream.timeBase())),
      ring(std::max<std::size_t>(config.ringCapacity, 4)) {}

FrameSource::FrameSource(DecodedStream& stream, const Config& config)
    : stream(stream),
      config(config),
      numbering(numberingConfig(config, stream.timeBase())),
      ring(std::max<std::size_t>(config.ringCapacity, 4)) {}

FrameSource::~FrameSource() = default;

bool FrameSource::begin() {
  if (produce() != Step::Ready) return false;
  cursor = ring.beginSeq();
  if (stream.firstPacketTs() != AV_NOPTS_VALUE) {
    seekBias = std::max<std::int64_t>(
        0, numbering.clock().firstTs() - stream.firstPacketTs());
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
  beyondEnd = false;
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
  if (handingOutCounted) return pushCounted();
  for (;;) {
    if (resume) {
      Step step = resumeDecoding();
      if (step != Step::Ready) return step;
    } else if (stream.wasInterrupted() && !ring.empty()) {
      Step step = resync(ring.back().number, ring.back().ts);
      if (step != Step::Ready) return step;
    }
    if (std::optional<FrameNumbering::Numbered> frame = numbering.next()) {
      pushNumbered(*frame);
      return Step::Ready;
    }
    if (numbering.streamEnded()) return Step::End;
    if (decodeOne() == Step::Interrupted) return Step::Interrupted;
  }
}

FrameSource::Step FrameSource::resumeDecoding() {
  const Resume at = *resume;
  resume.reset();
  if (at.number >= 0) return resync(at.number, at.ts);
  const Step step = restartAt(numbering.clock().firstTs());
  return step == Step::Interrupted ? step : Step::Ready;
}

bool FrameSource::mayCountWithoutPictures() const {
  // AVI numbers by place, with the decoder's delay and repeats; joined
  // streams restart their time stamps: both decoded.
  return !config.framesByTime && !numbering.timeRestarted() && !beyondEnd &&
         !handingOutCounted && cursor < ring.endSeq() &&
         ring.at(cursor).number == 0;
}

bool FrameSource::countWithoutPictures(DecodedStream& scan) {
  if (!mayCountWithoutPictures() || !scan.skipPictures()) return false;
  std::vector<FrameNumbering::Numbered> frames;
  if (!scanCounted(scan, frames)) return false;
  // The frames this source holds already must be those the scan found.
  const FrameEntry& first = ring.at(cursor);
  if (frames.empty() || frames.front().number != first.number ||
      frames.front().ts != first.ts ||
      frames.front().seconds != first.seconds) {
    return false;
  }
  std::size_t next = 0;
  for (std::int64_t seq = cursor; seq < ring.endSeq(); ++seq, ++next) {
    const FrameEntry& held = ring.at(seq);
    if (next >= frames.size() || frames[next].number != held.number ||
        frames[next].ts != held.ts || frames[next].seconds != held.seconds) {
      return false;
    }
  }
  counted = std::move(frames);
  nextCounted = next;
  countedFrom = ring.endSeq();
  handingOutCounted = true;
  return true;
}

// Every frame of a stream that skips its pictures, numbered as a decoding
// run numbers them; false as soon as the stream cannot vouch for one.
bool FrameSource::scanCounted(DecodedStream& scan,
                              std::vector<FrameNumbering::Numbered>& frames) {
  FrameNumbering scanNumbering(numberingConfig(config, scan.timeBase()));
  FramePtr none = makeFrame();
  for (;;) {
    if (std::optional<FrameNumbering::Numbered> frame = scanNumbering.next()) {
      if (!frame->repeat) scanNumbering.takePicture(none.get());
      av_frame_unref(none.get());
      frames.push_back(*frame);
      continue;
    }
    if (scanNumbering.streamEnded()) return true;
    StreamEvent event = scan.next();
    switch (event.kind) {
      case StreamEvent::Kind::Packet:
        scanNumbering.packet(event);
        // Joined streams: decoded.
        if (scanNumbering.timeRestarted()) return false;
        break;
      case StreamEvent::Kind::Picture:
        scanNumbering.picture(event);
        break;
      case StreamEvent::Kind::End:
        if (event.unsure) return false;
        scanNumbering.end(event);
        break;
      case StreamEvent::Kind::Interrupted:
        return false;
    }
  }
}

FrameSource::Step FrameSource::pushCounted() {
  if (nextCounted >= counted.size()) return Step::End;
  const FrameNumbering::Numbered& frame = counted[nextCounted++];
  FrameEntry& entry = ring.push();
  entry.number = frame.number;
  entry.ts = frame.ts;
  entry.seconds = frame.seconds;
  return Step::Ready;
}

void FrameSource::endCountWithoutPictures() {
  if (!handingOutCounted) return;
  handingOutCounted = false;
  const bool toTheEnd =
      nextCounted >= counted.size() && cursor >= ring.endSeq();
  std::optional<Resume> after;
  if (cursor > countedFrom && cursor - 1 >= ring.beginSeq()) {
    after = Resume{ring.at(cursor - 1).number, ring.at(cursor - 1).ts};
  }
  const bool pastDecoded = cursor > countedFrom;
  counted.clear();
  counted.shrink_to_fit();
  nextCounted = 0;
  // The counted entries have no pictures; the decoded ones before them
  // stay, and the decoder goes on after the newest of those.
  ring.dropFrom(std::max(countedFrom, ring.beginSeq()));
  cursor = std::min(std::max(cursor, ring.beginSeq()), ring.endSeq());
  if (!pastDecoded) return;
  if (toTheEnd) {
    beyondEnd = true;
    return;
  }
  // Stopped among the counted frames: the next run goes on after the last
  // one handed out, by a seek.
  ring.clear();
  cursor = ring.endSeq();
  resume = after ? after : std::optional<Resume>(Resume{});
}

void FrameSource::decoderRestarted() {
  if (resume || ring.empty()) return;
  // Only the repeats at the very end can follow; nothing is decoded.
  if (numbering.streamEnded() && !numbering.holding()) return;
  numbering.dropHeld();
  resume = Resume{ring.back().number, ring.back().ts};
}

// Pulls events until a picture is held or the stream has nothing more.
FrameSource::Step FrameSource::decodeOne() {
  for (;;) {
    StreamEvent event = stream.next();
    switch (event.kind) {
      case StreamEvent::Kind::Packet:
        if (!firstPacketRead) {
          firstPacketRead = true;
          firstPacketPos = event.pos;
        }
        noteKeyFrame(event, numbering.packet(event));
        if (expectedPos >= 0 && event.decoded) {
          landedAsExpected = event.pos == expectedPos;
          expectedPos = -1;
        }
        break;
      case StreamEvent::Kind::Picture:
        if (numbering.picture(event)) return Step::Ready;
        break;
      case StreamEvent::Kind::End:
        numbering.end(event);
        return Step::Ready;
      case StreamEvent::Kind::Interrupted:
        // The read position may be lost: what follows is not known to
        // follow the key frame read last.
        readingAfterKey.reset();
        return Step::Interrupted;
    }
  }
}

void FrameSource::noteKeyFrame(const StreamEvent& event,
                               std::int64_t timeOffset) {
  if (config.framesByTime || event.pts == AV_NOPTS_VALUE) return;
  const std::int64_t at = event.pts + timeOffset;
  if (!event.key) {
    if (readingAfterKey) {
      std::int64_t& covered = keyFrames.at(*readingAfterKey).coveredTo;
      covered = std::max(covered, at);
    }
    return;
  }
  auto key = keyFrames
                 .emplace(at, KeyFrame{event.dts != AV_NOPTS_VALUE
                                           ? event.dts
                                           : event.pts - seekBias,
                                       event.pos, timeOffset, at})
                 .first;
  if (readingAfterKey && *readingAfterKey < at) {
    std::int64_t& covered = keyFrames.at(*readingAfterKey).coveredTo;
    covered = std::max(covered, at - 1);
  }
  readingAfterKey = key->first;
}

std::optional<std::int64_t> FrameSource::keyFrameFor(
    std::int64_t targetTs) const {
  auto after = keyFrames.upper_bound(targetTs);
  if (after == keyFrames.begin()) return std::nullopt;
  auto key = std::prev(after);
  if (key->second.coveredTo < targetTs) return std::nullopt;
  return key->first;
}

FrameSource::Step FrameSource::findKeyFrame(std::int64_t targetTs) {
  const std::int64_t firstPacketTs = stream.firstPacketTs();
  std::int64_t seekTs = targetTs - seekBias;
  std::int64_t step =
      std::max(numbering.clock().frameLength(),
               av_rescale_q(1, AVRational{1, 1}, stream.timeBase()));
  for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
    bool fromStart = attempt + 1 == kSeekAttempts || seekTs <= firstPacketTs;
    // Nothing is decoded before the first key frame past the target.
    if (!stream.seek(fromStart ? firstPacketTs : seekTs, targetTs + 1) &&
        !fromStart) {
      stream.seek(firstPacketTs, targetTs + 1);
      fromStart = true;
    }
    readingAfterKey.reset();
    numbering.restart();
    std::int64_t firstSeen = AV_NOPTS_VALUE;
    for (bool past = false; !past;) {
      StreamEvent event = stream.next();
      if (event.kind == StreamEvent::Kind::Interrupted) {
        readingAfterKey.reset();
        return Step::Interrupted;
      }
      if (event.kind != StreamEvent::Kind::Packet) break;
      const std::int64_t offset = numbering.packet(event);
      noteKeyFrame(event, offset);
      if (event.pts != AV_NOPTS_VALUE) {
        if (firstSeen == AV_NOPTS_VALUE) firstSeen = event.pts + offset;
        past = event.pts + offset > targetTs;
      }
      past = past || event.decoded;
    }
    if (fromStart || keyFrameFor(targetTs)) return Step::Ready;
    // Landed after the target's key frame: further back.
    if (firstSeen != AV_NOPTS_VALUE) {
      seekTs = std::min(seekTs, firstSeen - seekBias);
    }
    seekTs -= step;
    step *= 2;
  }
  return Step::Ready;
}

void FrameSource::pushNumbered(const FrameNumbering::Numbered& frame) {
  if (frame.repeat) {
    // The previous picture stays the newest entry while the slot is taken:
    // the ring drops its oldest entry, never its newest.
    const AVFrame* previous = ring.back().picture.get();
    FrameEntry& entry = ring.push();
    if (av_frame_ref(entry.picture.get(), previous) < 0) {
      throw std::bad_alloc();
    }
    entry.number = frame.number;
    entry.ts = frame.ts;
    entry.seconds = frame.seconds;
    return;
  }
  FrameEntry& entry = ring.push();
  numbering.takePicture(entry.picture.get());
  entry.number = frame.number;
  entry.ts = frame.ts;
  entry.seconds = frame.seconds;
}

// Seeks so that decoding restarts at a frame at or before targetTs (or at
// the stream's first frame) and holds that frame.
FrameSource::Step FrameSource::restartAt(std::int64_t targetTs) {
  resume.reset();
  if (numbering.timeRestarted() && seeksByPosition) {
    if (std::optional<Step> step = restartAtKnownKey(targetTs)) return *step;
  }
  std::optional<std::int64_t> exactKey;
  // An empty map: the stream's key frames carry no time stamps (the first
  // one was read), so packets cannot show which one a target needs.
  if (!config.framesByTime && !numbering.timeRestarted() &&
      !keyFrames.empty()) {
    exactKey = keyFrameFor(targetTs);
    if (!exactKey) {
      if (findKeyFrame(targetTs) == Step::Interrupted) {
        return Step::Interrupted;
      }
      exactKey = keyFrameFor(targetTs);
    }
  }
  std::int64_t seekTs = targetTs - seekBias;
  std::int64_t knownKey = AV_NOPTS_VALUE;
  auto after = keyFrames.upper_bound(targetTs);
  if (after != keyFrames.begin()) {
    knownKey = std::prev(after)->first;
    seekTs = std::prev(after)->second.seekTs;
    // Program streams' seeks land a frame late as often as not; before a
    // key frame known to be the one, packets are skipped undecoded, which
    // costs far less than a key frame decoded in vain and a second seek.
    if (exactKey) seekTs -= 2 * numbering.clock().frameLength();
  }
  const AVRational timeBase = stream.timeBase();
  const std::int64_t firstPacketTs = stream.firstPacketTs();
  std::int64_t step = std::max(numbering.clock().frameLength(),
                               av_rescale_q(1, AVRational{1, 1}, timeBase));
  for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
    bool fromStart = attempt + 1 == kSeekAttempts || seekTs <= firstPacketTs;
    // A key frame read before is where decoding starts, wherever the seek
    // lands before it. Otherwise only the first attempt trusts the index; a
    // retry means the seek landed after the key frame, and the search steps
    // back from there.
    const std::int64_t keyPts =
        exactKey ? *exactKey
                 : (attempt == 0 && !fromStart ? knownKey : AV_NOPTS_VALUE);
    if (!stream.seek(fromStart ? firstPacketTs : seekTs, keyPts) &&
        !fromStart) {
      // The container cannot seek there; the start always works.
      stream.seek(firstPacketTs, exactKey ? *exactKey : AV_NOPTS_VALUE);
      fromStart = true;
    }
    readingAfterKey.reset();
    numbering.restart();
    if (decodeOne() == Step::Interrupted) return Step::Interrupted;
    const bool holding = numbering.holding();
    const std::int64_t heldTs = numbering.heldTs();
    if (holding &&
        (heldTs <= targetTs || numbering.heldNumber() <= 0 || fromStart)) {
      return Step::Ready;
    }
    if (!holding && fromStart) return Step::End;
    // With B-frames an index entry's decoding time stamp may precede the
    // target while its picture follows it: the entry before is the one.
    if (config.framesByTime && stream.hasIndex()) {
      if (std::optional<std::int64_t> landed =
              stream.indexedKeyAtOrBefore(seekTs)) {
        seekTs = std::min(seekTs, *landed - 1);
        continue;
      }
    }
    // The container landed late (MPEG program streams, ASF): further back.
    seekTs = std::min(seekTs, holding ? heldTs - seekBias : seekTs) - step;
    step *= 2;
  }
  return numbering.holding() ? Step::Ready : Step::End;
}

// In a stream whose time stamps restart: seeks to the byte position of the
// last key frame read at or before targetTs (the stream's first packet
// when there is none) and decodes from there. Nothing when that cannot be done;
// the stream is then positioned by time again.
std::optional<FrameSource::Step> FrameSource::restartAtKnownKey(
    std::int64_t targetTs) {
  if (keyFrames.empty()) return std::nullopt;
  auto key = keyFrames.upper_bound(targetTs);
  std::int64_t pos = firstPacketPos;
  std::int64_t keyPts = AV_NOPTS_VALUE;
  std::int64_t timeOffset = 0;
  // Before the first key frame read (damage hid the first ones) only the
  // stream's start decodes those frames as the first read did.
  if (key != keyFrames.begin()) {
    --key;
    pos = key->second.pos;
    timeOffset = key->second.timeOffset;
    keyPts = key->first - timeOffset;
  }
  if (pos < 0 || !stream.seekToPosition(pos, keyPts)) {
    seeksByPosition = false;
    return std::nullopt;
  }
  readingAfterKey.reset();
  numbering.restart(timeOffset);
  expectedPos = pos;
  landedAsExpected = false;
  if (decodeOne() == Step::Interrupted) return Step::Interrupted;
  expectedPos = -1;
  if (!landedAsExpected) {
    seeksByPosition = false;
    return std::nullopt;
  }
  return numbering.holding() ? Step::Ready : Step::End;
}

// After an interrupted read the demuxer's position is lost (or the decoder
// lost what it held): seek again and skip up to the frame given, the newest
// entry of the ring, so that the next frame follows it.
FrameSource::Step FrameSource::resync(std::int64_t resumeNumber,
                                      std::int64_t resumeTs) {
  Step step = restartAt(resumeTs);
  if (step == Step::Interrupted) return step;
  while (numbering.holding() && numbering.heldNumber() <= resumeNumber) {
    // Numbered out as when it was handed out, so that the frames after it
    // (duplicate stamps, repeats) take the same numbers again.
    while (numbering.holding() && numbering.next()) {
    }
    numbering.dropHeld();
    if (decodeOne() == Step::Interrupted) return Step::Interrupted;
    if (numbering.streamEnded()) break;
  }
  numbering.continueAfter(resumeNumber, resumeTs);
  return Step::Ready;
}

// Decoding on is cheaper than a seek only when it crosses no key frame
// before the target: a seek would start there.
bool FrameSource::forwardIsCheaper(std::int64_t targetTs) const {
  if (ring.empty() || stream.wasInterrupted()) return false;
  // Only the repeats at the very end can follow; nothing is read for them.
  if (numbering.streamEnded()) return true;
  const FrameClock& frameClock = numbering.clock();
  const std::int64_t backTs = ring.back().ts;
  const std::int64_t nextTs = backTs + frameClock.frameLength();
  if (targetTs <= nextTs) return true;
  if (config.framesByTime && stream.hasIndex()) {
    std::optional<std::int64_t> key =
        stream.indexedKeyAtOrBefore(targetTs - seekBias);
    // The index gives decoding time stamps, which with B-frames run ahead
    // of the pictures: only a key frame the decoder has passed is safe.
    return key && *key + seekBias <= backTs;
  }
  if (!config.framesByTime && !numbering.timeRestarted() &&
      !keyFrames.empty()) {
    std::optional<std::int64_t> key = keyFrameFor(targetTs);
    return key && *key <= nextTs;
  }
  if (targetTs <= backTs + 4 * frameClock.frameLength()) return true;
  auto after = keyFrames.upper_bound(targetTs);
  if (after != keyFrames.begin()) {
    // A seek would start at this key frame; decoding on is cheaper only
    // when the decoder is past it already.
    return std::prev(after)->first <= backTs;
  }
  return targetTs - backTs <=
         av_rescale_q(1, AVRational{1, 1}, stream.timeBase());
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
  std::int64_t targetTs = numbering.clock().tsOf(n);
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
  const FrameClock& frameClock = numbering.clock();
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
      if (forwardIsCheaper(numbering.clock().tsAt(seconds))) {
        settleForward(seconds);
        return;
      }
    }
  }
  ring.clear();
  cursor = ring.endSeq();
  if (restartAt(numbering.clock().tsAt(seconds)) != Step::Ready) {
    beyondEnd = true;
    return;
  }
  settleForward(seconds);
}

}  // namespace zedx::av
