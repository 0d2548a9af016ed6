#include "decode_loop.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "packet_tag.h"

namespace zedx::av {
namespace {

// Consecutive decoding errors after which a stream counts as ended: damage
// ends the stream instead of spinning.
constexpr int kMaxErrorsInRow = 256;
// Video packets skipped while waiting for a key frame after a seek before
// the wait is given up (a file whose packets carry no key flags).
constexpr int kMaxPacketsWithoutKey = 600;

// Decoders that, told to skip every picture, still parse each picture's
// header (a broken one is still refused) and return pictures in the order
// of their packets when none is bidirectionally predicted: MPEG-1 video,
// and WMV1/WMV2, which have no such pictures at all.
bool skipsFaithfully(AVCodecID codec) {
  return codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_WMV1 ||
         codec == AV_CODEC_ID_WMV2;
}

// What a packet of MPEG-1 video holds: the coding type of its one picture
// (1 intra, 2 predicted, 3 bidirectional, 4 DC only), 0 when it holds no
// picture, more than one, or one without a slice (which the decoder would
// not return); and its sequence header, if any (start code to the next
// start code).
struct Mpeg1Packet {
  int pictureType = 0;
  std::string_view sequenceHeader;
};

Mpeg1Packet parseMpeg1(const AVPacket& packet) {
  const std::uint8_t* data = packet.data;
  const int size = packet.size;
  Mpeg1Packet parsed;
  int pictures = 0;
  bool slice = false;
  int headerAt = -1;
  for (int i = 0; i + 3 < size; ++i) {
    // To the next 0x01 that may end a start code 00 00 01 (memchr is fast
    // over the slices' data).
    const void* one = std::memchr(data + i + 2, 1, size - i - 3);
    if (one == nullptr) break;
    i = static_cast<int>(static_cast<const std::uint8_t*>(one) - data) - 2;
    if (data[i] != 0 || data[i + 1] != 0) continue;
    if (headerAt >= 0 && parsed.sequenceHeader.empty()) {
      parsed.sequenceHeader =
          std::string_view(reinterpret_cast<const char*>(data) + headerAt,
                           static_cast<std::size_t>(i - headerAt));
    }
    const std::uint8_t code = data[i + 3];
    if (code == 0x00) {
      if (++pictures > 1 || i + 5 >= size) return Mpeg1Packet{};
      parsed.pictureType = (data[i + 5] >> 3) & 0x07;
    } else if (code >= 0x01 && code <= 0xAF && pictures == 1) {
      slice = true;
    } else if (code == 0xB3) {
      // A second header in one packet: not worth telling apart.
      if (headerAt >= 0) return Mpeg1Packet{};
      headerAt = i;
    }
    i += 3;
  }
  if (pictures != 1 || !slice) parsed.pictureType = 0;
  return parsed;
}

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
      if (result >= 0 && skipping) {
        // A picture out of a decoder told to skip them: nothing proves its
        // place any more.
        StreamEvent event = endEvent(false);
        event.unsure = true;
        return event;
      }
      if (result >= 0) {
        bump(counters.framesDecoded);
        errorsInRow = 0;
        StreamEvent event;
        event.kind = StreamEvent::Kind::Picture;
        event.pts = decoded->pts;
        event.dts = decoded->pkt_dts;
        event.bestEffort = decoded->best_effort_timestamp;
        event.delay = decoder.reorderDelay();
        event.packetId = pictureTag(*decoded);
        event.picture = decoded.get();
        return event;
      }
      if (result == AVERROR_EOF ||
          (result == AVERROR(EAGAIN) && decoder.draining())) {
        if (heldSkipped) {
          // Drained: given out without a decoding time stamp.
          StreamEvent event = *heldSkipped;
          heldSkipped.reset();
          event.bestEffort = guess.of(event.pts, AV_NOPTS_VALUE);
          return event;
        }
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
    if (skipping) {
      if (std::optional<StreamEvent> event = sendSkipped()) return *event;
      continue;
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

bool DecodeLoop::canSkipPictures(AVCodecID codec) {
  return skipsFaithfully(codec);
}

bool DecodeLoop::skipPictures() {
  // From the first packet on: only before anything was read.
  if (!skipsFaithfully(decoder.codecId()) || firstRead || packetPending) {
    return false;
  }
  decoder.skipPictures(true);
  skipping = true;
  guess = TimeGuess{};
  intraSeen = false;
  firstSequenceHeader.clear();
  heldSkipped.reset();
  return true;
}

// A decoder returns one picture per packet in packet order when none is
// predicted from a later one: WMV1/WMV2 have no such pictures; MPEG-1 video
// must show an intra or predicted picture in each packet, and an intra
// picture first (a predicted one before it is dropped). A sequence header
// other than the first (joined or damaged streams) may change what the
// decoder returns, or whether it returns anything.
bool DecodeLoop::provesItsPicture(const AVPacket& sent) {
  if (decoder.codecId() != AV_CODEC_ID_MPEG1VIDEO) return true;
  const Mpeg1Packet parsed = parseMpeg1(sent);
  if (firstSequenceHeader.empty()) {
    if (parsed.sequenceHeader.empty()) return false;
    firstSequenceHeader = parsed.sequenceHeader;
  } else if (!parsed.sequenceHeader.empty() &&
             parsed.sequenceHeader != firstSequenceHeader) {
    return false;
  }
  if (parsed.pictureType == 1) intraSeen = true;
  return intraSeen && (parsed.pictureType == 1 || parsed.pictureType == 2);
}

// The picture event decoding would give: the picture carries its packet's
// pts, and the decoding time stamp of the packet that made the decoder give
// it out: its own (WMV), or the next one's (MPEG-1 holds one picture back);
// FFmpeg's best guess follows from both as it does for decoded pictures.
std::optional<StreamEvent> DecodeLoop::sendSkipped() {
  packetPending = false;
  const bool proven = provesItsPicture(*packet) &&
                      decoder.send(packet.get(), lastPacketId) == 0;
  if (!proven) {
    av_packet_unref(packet.get());
    heldSkipped.reset();
    StreamEvent event = endEvent(false);
    event.unsure = true;
    return event;
  }
  StreamEvent event;
  event.kind = StreamEvent::Kind::Picture;
  event.packetId = lastPacketId;
  event.pts = packet->pts;
  const std::int64_t dts = packet->dts;
  av_packet_unref(packet.get());
  if (decoder.codecId() != AV_CODEC_ID_MPEG1VIDEO) {
    event.dts = dts;
    event.bestEffort = guess.of(event.pts, dts);
    return event;
  }
  std::optional<StreamEvent> previous = heldSkipped;
  heldSkipped = event;
  if (previous) {
    previous->dts = dts;
    previous->bestEffort = guess.of(previous->pts, dts);
  }
  return previous;
}

std::int64_t DecodeLoop::TimeGuess::of(std::int64_t pts, std::int64_t dts) {
  if (dts != AV_NOPTS_VALUE) {
    faultyDts += dts <= lastDts ? 1 : 0;
    lastDts = dts;
  } else if (pts != AV_NOPTS_VALUE) {
    lastDts = pts;
  }
  if (pts != AV_NOPTS_VALUE) {
    faultyPts += pts <= lastPts ? 1 : 0;
    lastPts = pts;
  } else if (dts != AV_NOPTS_VALUE) {
    lastPts = dts;
  }
  if ((faultyPts <= faultyDts || dts == AV_NOPTS_VALUE) &&
      pts != AV_NOPTS_VALUE) {
    return pts;
  }
  return dts;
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
