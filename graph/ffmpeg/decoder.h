// The video decoder of one stream, with FFmpeg's own frame and slice threads.
#pragma once

#include "zedx_av/av_ptr.h"

namespace zedx::av {

class Decoder {
 public:
  // Throws FilterCreationException when the decoder cannot be set up.
  // threaded: FFmpeg's frame and slice threads, at most maxThreads of them
  // (0: as many as FFmpeg picks).
  Decoder(const AVStream& stream, const AVCodec& codec, bool threaded,
          int maxThreads = 0);

  // avcodec_send_packet / avcodec_receive_frame: 0, AVERROR(EAGAIN),
  // AVERROR_EOF or a decoding error.
  // id: carried over to the pictures decoded from the packet
  // (AVFrame::reordered_opaque).
  int send(const AVPacket* packet, std::int64_t id = 0);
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

 private:
  int configure(AVCodecContext* context) const;

  const AVStream& stream;
  const AVCodec& decoder;
  bool threaded;
  int maxThreads;
  CodecContextPtr codec;
  bool drained = false;
};

}  // namespace zedx::av
