#include "decode_loop.h"

namespace zedx::av {
namespace {

// Consecutive decoding errors after which a stream counts as ended: damage
// ends the stream instead of spinning.
constexpr int kMaxErrorsInRow = 256;
// Video packets skipped while waiting for a key frame after a seek before
// the wait is given up (a file whose packets carry no key flags).
constexpr int kMaxPacketsWithoutKey = 600;

}  // namespace

DecodeLoop::DecodeLoop(Demuxer& demuxer, Decoder& decoder, int stream,
                       WorkCounters& counters)
    : demuxer(demuxer),
      decoder(decoder),
      stream(stream),
      counters(counters),
      base(demuxer.stream(stream)->time_base),
      packet(makePacket()),
      decoded(makeFrame()) {}

StreamEvent DecodeLoop::packetEvent(bool sent) const {
  StreamEvent event;
  event.kind = StreamEvent::Kind::Packet;
  event.pts = packet->pts;
  event.dts = packet->dts;
  event.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  event.size = packet->size;
  event.pos = packet->pos;
  event.decoded = sent;
  return event;
}

StreamEvent DecodeLoop::endEvent(bool fileEnded) {
  finished = true;
  endOfFile = fileEnded;
  StreamEvent event;
  event.kind = StreamEvent::Kind::End;
  event.endOfFile = fileEnded;
  return event;
}

StreamEvent DecodeLoop::next() {
  if (finished) {
    StreamEvent event;
    event.kind = StreamEvent::Kind::End;
    event.endOfFile = endOfFile;
    return event;
  }
  for (;;) {
    if (!packetPending) {
      av_frame_unref(decoded.get());
      int result = decoder.receive(decoded.get());
      if (result >= 0) {
        bump(counters.framesDecoded);
        errorsInRow = 0;
        StreamEvent event;
        event.kind = StreamEvent::Kind::Picture;
        event.pts = decoded->pts;
        event.dts = decoded->pkt_dts;
        event.bestEffort = decoded->best_effort_timestamp;
        event.delay = decoder.reorderDelay();
        event.packetId = decoded->reordered_opaque;
        event.picture = decoded.get();
        return event;
      }
      if (result == AVERROR_EOF ||
          (result == AVERROR(EAGAIN) && decoder.draining())) {
        return endEvent(true);
      }
      if (result != AVERROR(EAGAIN)) {
        if (++errorsInRow > kMaxErrorsInRow) return endEvent(false);
        continue;
      }
      Demuxer::Read read = demuxer.read(packet.get());
      if (read == Demuxer::Read::Interrupted) {
        StreamEvent event;
        event.kind = StreamEvent::Kind::Interrupted;
        return event;
      }
      if (read == Demuxer::Read::EndOfFile) {
        decoder.drain();
        continue;
      }
      // A chunk without data (an AVI repeat frame) shows as a gap in the
      // time stamps; an empty packet would drain the decoder.
      if (packet->stream_index != stream || packet->size == 0) continue;
      if (!firstRead) {
        firstRead = true;
        firstPos = packet->pos;
      }
      if (firstTs == AV_NOPTS_VALUE) {
        firstTs = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
      }
      if (waitingForKey) {
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        const bool reached =
            skipUntilKeyPts == AV_NOPTS_VALUE ||
            (packet->pts != AV_NOPTS_VALUE && packet->pts >= skipUntilKeyPts);
        // Landed on the stream's first packet: decoding goes unskipped, as
        // the first read's did, also where damage left no key frame flagged
        // before the first pictures.
        const bool atFirst =
            toFirstPacket && firstPos >= 0 && packet->pos == firstPos;
        toFirstPacket = false;
        if (!(key && reached) && !atFirst &&
            ++packetsWithoutKey < kMaxPacketsWithoutKey) {
          return packetEvent(false);
        }
        waitingForKey = false;
        skipUntilKeyPts = AV_NOPTS_VALUE;
      }
      packetPending = true;
      ++lastPacketId;
      StreamEvent event = packetEvent(true);
      event.packetId = lastPacketId;
      return event;
    }
    int result = decoder.send(packet.get(), lastPacketId);
    // After receive asked for input, send must take the packet; EAGAIN here
    // again would loop for ever, so the packet is dropped then as well.
    packetPending = false;
    av_packet_unref(packet.get());
    if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
      if (++errorsInRow > kMaxErrorsInRow) return endEvent(false);
    }
  }
}

bool DecodeLoop::seek(std::int64_t ts, std::int64_t keyPts) {
  if (demuxer.seek(stream, ts)) {
    resetDecoding(keyPts);
    // Only a seek that means to decode from the start: one that waits for
    // a later key frame (a scan for the key frame a target needs) skips.
    toFirstPacket = firstTs != AV_NOPTS_VALUE && ts <= firstTs &&
                    (keyPts == AV_NOPTS_VALUE || keyPts <= firstTs);
    return true;
  }
  // A damaged AVI index may flag none of the first packets as key frames,
  // yet the first read decoded pictures from them: a seek to the start then
  // goes to the first packet and decodes from there unskipped, as that
  // read did, so that the first frame is the same.
  const bool toStart = firstTs != AV_NOPTS_VALUE && ts <= firstTs &&
                       demuxer.seek(stream, firstTs, true);
  resetDecoding(keyPts);
  if (toStart) waitingForKey = false;
  return toStart;
}

bool DecodeLoop::seekToPosition(std::int64_t pos, std::int64_t keyPts) {
  // Byte positions are used once the time stamps restarted: joined streams,
  // whose headers may differ.
  const bool moved = demuxer.seekToByte(pos);
  resetDecoding(keyPts, true);
  toFirstPacket = pos == firstPos;
  return moved;
}

void DecodeLoop::resetDecoding(std::int64_t keyPts, bool renewDecoder) {
  if (renewDecoder) {
    decoder.renew();
  } else {
    decoder.flush();
  }
  av_packet_unref(packet.get());
  av_frame_unref(decoded.get());
  packetPending = false;
  finished = false;
  endOfFile = false;
  waitingForKey = true;
  toFirstPacket = false;
  skipUntilKeyPts = keyPts;
  packetsWithoutKey = 0;
  errorsInRow = 0;
}

bool DecodeLoop::hasIndex() const {
  return avformat_index_get_entries_count(demuxer.stream(stream)) > 0;
}

std::optional<std::int64_t> DecodeLoop::indexedKeyAtOrBefore(
    std::int64_t ts) const {
  const AVIndexEntry* key = avformat_index_get_entry_from_timestamp(
      demuxer.stream(stream), ts, AVSEEK_FLAG_BACKWARD);
  if (key == nullptr) return std::nullopt;
  return key->timestamp;
}

}  // namespace zedx::av
