// The decoded stream of one file on FFmpeg: reads packets of the video
// stream, hands them to the decoder and returns what comes out. After a seek
// it waits for a key frame; a run of decoding errors ends the stream instead
// of spinning.
//
// Threads: one thread at a time (see DecodedStream).
#pragma once

#include <cstdint>
#include <string>

#include "decoded_stream.h"
#include "decoder.h"
#include "demuxer.h"
#include "work_counters.h"

namespace zedx::av {

class DecodeLoop final : public DecodedStream {
 public:
  // demuxer, decoder and counters must outlive the loop; stream is the
  // demuxer's index of the video stream the decoder decodes.
  DecodeLoop(Demuxer& demuxer, Decoder& decoder, int stream,
             WorkCounters& counters);

  AVRational timeBase() const override { return base; }
  StreamEvent next() override;
  bool seek(std::int64_t ts, std::int64_t keyPts) override;
  bool seekToPosition(std::int64_t pos, std::int64_t keyPts) override;
  bool wasInterrupted() const override { return demuxer.wasInterrupted(); }
  std::int64_t firstPacketTs() const override { return firstTs; }
  bool hasIndex() const override;
  std::optional<std::int64_t> indexedKeyAtOrBefore(
      std::int64_t ts) const override;
  bool skipPictures() override;
  // Whether skipPictures can work for this codec.
  static bool canSkipPictures(AVCodecID codec);

 private:
  // While skipping: checks and sends the pending packet; the event it
  // gives, if any yet.
  std::optional<StreamEvent> sendSkipped();
  bool provesItsPicture(const AVPacket& packet);
  StreamEvent packetEvent(bool decoded) const;
  StreamEvent endEvent(bool endOfFile);
  // renewDecoder: a new decoder rather than a flushed one (Decoder::renew).
  void resetDecoding(std::int64_t keyPts, bool renewDecoder = false);

  Demuxer& demuxer;
  Decoder& decoder;
  const int stream;
  WorkCounters& counters;
  const AVRational base;

  PacketPtr packet;
  bool packetPending = false;  // read and reported, to be sent next
  // The id of the last packet sent (StreamEvent::packetId).
  std::int64_t lastPacketId = 0;
  FramePtr decoded;
  bool finished = false;   // nothing more until the next seek
  bool endOfFile = false;  // finished because the file ended
  bool waitingForKey = false;
  // After a seek to the start: the first packet decodes, key frame or not,
  // if the demuxer landed there.
  bool toFirstPacket = false;
  // While waitingForKey: the key frame's pts to wait for, or none.
  std::int64_t skipUntilKeyPts = AV_NOPTS_VALUE;
  int packetsWithoutKey = 0;
  int errorsInRow = 0;
  std::int64_t firstTs = AV_NOPTS_VALUE;
  // The byte position of the first video packet read (-1 unknown).
  bool firstRead = false;
  std::int64_t firstPos = -1;
  // FFmpeg's best effort time stamp of a decoded picture from its pts and
  // decoding time stamp, as a fresh decoder works it out picture by
  // picture.
  struct TimeGuess {
    std::int64_t of(std::int64_t pts, std::int64_t dts);
    std::int64_t faultyPts = 0;
    std::int64_t faultyDts = 0;
    std::int64_t lastPts = INT64_MIN;
    std::int64_t lastDts = INT64_MIN;
  };

  // Skipping pictures (skipPictures): the guess so far, and whether an
  // intra picture came since the start.
  bool skipping = false;
  TimeGuess guess;
  bool intraSeen = false;
  std::string firstSequenceHeader;  // MPEG-1
  // MPEG-1: the picture of the last packet, given out once the next packet
  // shows it is not followed by pictures that come before it.
  std::optional<StreamEvent> heldSkipped;
};

}  // namespace zedx::av
