// The video decoder of one stream. It opens on the calling thread alone;
// FFmpeg's own frame and slice threads start only when a run is to decode
// many pictures (startThreads), so that opening a file, reading its
// properties and counting without pictures never start them.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "zedx_av/av_ptr.h"

namespace zedx::av {

class Decoder {
 public:
  // Throws FilterCreationException when the decoder cannot be set up.
  // threaded: startThreads may turn on FFmpeg's frame and slice threads, at
  // most maxThreads of them (0: as many as FFmpeg picks).
  Decoder(const AVStream& stream, const AVCodec& codec, bool threaded,
          int maxThreads = 0);

  // avcodec_send_packet / avcodec_receive_frame: 0, AVERROR(EAGAIN),
  // AVERROR_EOF or a decoding error.
  // id: carried over to the pictures decoded from the packet (pictureTag
  // in packet_tag.h), which is tagged with it.
  int send(AVPacket* packet, std::int64_t id = 0);
  int receive(AVFrame* frame);
  // Enters draining: the frames still inside come out, then AVERROR_EOF.
  void drain();
  bool draining() const { return drained; }
  // Pictures the decoder holds back before it returns one; known once it
  // has seen the stream's headers.
  int reorderDelay() const { return codec->has_b_frames; }
  // Forgets the pictures inside (after a seek) and leaves draining; keeps
  // what the headers seen so far set.
  void flush();
  // As flush, and forgets what the headers set too: a new decoder, which
  // decodes the same packets the same way every time. Where a file joins
  // streams whose headers differ (or are damaged), a flushed decoder would
  // decode a later run from a place otherwise than the first run did. It
  // costs a decoder's start (threads included), so only such files pay it.
  void renew();

  // Once, when made threaded: a decoder with its threads takes over. It is
  // given the packets sent since the last flush first, and the pictures
  // already returned are not returned again, so decoding goes on as if it
  // had decoded from there. True when that could not be done (too many
  // packets since the flush): what the decoder held is gone, and decoding
  // must go on from a seek.
  bool startThreads();
  bool threadsStarted() const { return threadsOn; }
  // Renews the decoder so that from now on it parses each picture's header
  // but reconstructs and returns no picture (skip true), or decodes again
  // (false).
  void skipPictures(bool skip);
  bool skippingPictures() const { return skipping; }
  AVCodecID codecId() const { return decoder.id; }

 private:
  int configure(AVCodecContext* context) const;
  CodecContextPtr open() const;
  // Forgets what startThreads would give a new decoder.
  void forgetJournal();
  bool journaling() const { return threaded && !threadsOn && !skipping; }

  const AVStream& stream;
  const AVCodec& decoder;
  const bool threaded;
  const int maxThreads;
  bool threadsOn = false;
  bool skipping = false;
  CodecContextPtr codec;
  bool drained = false;

  // Until the threads start: the packets sent since the last flush, and the
  // pictures returned since; journalFull once too many were sent.
  struct Sent {
    PacketPtr packet;
    std::int64_t id;
  };
  std::vector<Sent> journal;
  bool journalFull = false;
  std::int64_t returned = 0;
  // After the threads started: pictures the new decoder returns again (to
  // drop), and those it returned while it was given the journal.
  std::int64_t toDrop = 0;
  std::deque<FramePtr> early;
};

}  // namespace zedx::av
