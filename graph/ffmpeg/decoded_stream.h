// What the decoder of one video stream did, one event at a time: the packets
// read (in decoding order), the pictures it returned (in presentation order),
// and the end. Frame numbering and positioning consume this and nothing
// else, so that a scripted sequence can stand in for a file.
//
// Threads: one thread at a time, like the frame source that uses it.
#pragma once

#include <cstdint>
#include <optional>

#include "zedx_av/av_ptr.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace zedx::av {

struct StreamEvent {
  enum class Kind {
    // A packet of the video stream, as read. decoded: it went to the decoder
    // (false while a seek waits for its key frame).
    Packet,
    // The decoder returned a picture.
    Picture,
    // Nothing follows until the next seek. endOfFile: the file ended and the
    // decoder gave out what it held (false: damage ended the stream).
    End,
    // The demuxer's interrupt flag cut a read; calling next() again once it
    // is cleared goes on, but the read position may be lost (see
    // DecodedStream::wasInterrupted).
    Interrupted,
  };
  Kind kind = Kind::End;

  // Packet: its own time stamps. Picture: the presentation time stamp the
  // decoder carried over from the picture's packet (pts), the decoding time
  // stamp of the packet that made the decoder return it (dts, empty while
  // draining), and FFmpeg's best guess (bestEffort). Stream time base.
  std::int64_t pts = AV_NOPTS_VALUE;
  std::int64_t dts = AV_NOPTS_VALUE;
  std::int64_t bestEffort = AV_NOPTS_VALUE;
  // Packet: key flag, size in bytes, byte position in the file (-1 unknown).
  bool key = false;
  int size = 0;
  std::int64_t pos = -1;
  bool decoded = false;
  // Packet: a number of its own when decoded (from 1, growing). Picture:
  // that of the packet it was decoded from, carried through the decoder's
  // reordering; 0 unknown.
  std::int64_t packetId = 0;
  // Picture: how many pictures the decoder holds back before it returns
  // one (its reordering delay: 0 for intra-only and low-delay streams).
  int delay = 0;
  bool endOfFile = false;
  // End while skipping pictures (DecodedStream::skipPictures): a packet came
  // whose picture could come out of a decoder otherwise than its packet
  // says; nothing of it was numbered.
  bool unsure = false;
  // Picture: owned by the stream and valid until the next call of next();
  // the consumer may move its reference out (av_frame_move_ref). Null while
  // the stream skips pictures.
  AVFrame* picture = nullptr;
};

class DecodedStream {
 public:
  virtual ~DecodedStream() = default;

  virtual AVRational timeBase() const = 0;
  virtual StreamEvent next() = 0;

  // Seeks the demuxer to the key frame at or before ts (stream time base),
  // forgets what the decoder holds, and then skips packets up to a key
  // packet, one whose pts is at or after keyPts when that is given. Returns
  // false when the demuxer cannot seek there; decoding is reset either way.
  virtual bool seek(std::int64_t ts, std::int64_t keyPts) = 0;
  // The same, but to the byte position of a packet read earlier (the pos
  // of its event), for a stream whose time stamps do not tell where a
  // packet is (they restart). At the stream's first packet nothing is
  // skipped: decoding goes as the first read's did.
  virtual bool seekToPosition(std::int64_t pos, std::int64_t keyPts) = 0;

  // True after an interrupted read, until the next seek: the demuxer's
  // position is unknown.
  virtual bool wasInterrupted() const = 0;

  // Time stamp of the stream's first packet (its decoding time stamp, else
  // its presentation time stamp); AV_NOPTS_VALUE before one was read.
  virtual std::int64_t firstPacketTs() const = 0;

  // For a container with an index of the stream (AVI): the time stamp of the
  // last key frame at or before ts that a seek to ts would start from;
  // nothing without an index or without such a key frame.
  virtual bool hasIndex() const = 0;
  virtual std::optional<std::int64_t> indexedKeyAtOrBefore(
      std::int64_t ts) const = 0;

  // Counting without decoding, on a stream nothing was read from yet: from
  // its first packet on, hands out for each packet the Picture event
  // decoding it would give, without a picture: only in a stream whose
  // pictures provably come out one per packet, in packet order, each
  // stamped with its packet's presentation time stamp (no reordering).
  // Where a packet breaks that, or the decoder refuses it, an End event
  // with unsure set comes instead. False, with nothing changed, where the
  // stream cannot do this.
  virtual bool skipPictures() { return false; }
};

}  // namespace zedx::av
