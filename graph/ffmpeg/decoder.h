// The video decoder of one stream. It opens on the calling thread alone;
// FFmpeg's own frame threads start only when a run is to decode
// many pictures (startThreads), so that opening a file, reading its
// properties and counting never start them.
#pragma once

#include <cstdint>

#include "decoder_errors.h"
#include "zedx_av/av_ptr.h"

namespace zedx::av {

class Decoder {
 public:
  // Throws FilterCreationException when the decoder cannot be set up.
  // threaded: startThreads may turn on FFmpeg's frame threads, at
  // most maxThreads of them (0: as many as FFmpeg picks).
  // streamHeaders: whether the decoder starts from the stream's headers
  // (its extradata); not where the packets carry the headers in effect for
  // them (PacketReader::headersInPackets), since the stream's are only its
  // first, which may be damaged or another part's.
  Decoder(const AVStream& stream, const AVCodec& codec, bool threaded,
          int maxThreads = 0, bool streamHeaders = true);

  // avcodec_send_packet / avcodec_receive_frame: 0, AVERROR(EAGAIN),
  // AVERROR_EOF or a decoding error.
  // id: carried over to the pictures decoded from the packet (pictureTag
  // in packet_tag.h); the packet is tagged with it.
  int send(AVPacket* packet, std::int64_t id = 0);
  int receive(AVFrame* frame);
  // Enters draining: the frames still inside come out, then AVERROR_EOF.
  void drain();
  bool draining() const { return drained; }
  // Forgets the pictures inside (after a seek) and leaves draining; keeps
  // what the headers seen so far set.
  void flush();
  // As flush, and forgets what the headers set too: a new decoder, which
  // decodes the same packets the same way every time. alone: without
  // threads, whose decoding of damaged headers may depend on their timing.
  void renew(bool alone = false);

  // Once, when made threaded and the codec has frame threads (MPEG-1/2,
  // for one, has none): a decoder with its threads takes over, and
  // what the one before held is gone, so decoding must start afresh; true
  // when that happened. Before the new decoder's first packet it is given
  // the first packet the old one decoded (and its picture dropped), so that
  // it knows the stream's headers where only that packet carries them
  // (parameter sets, an MPEG-4 VOL), wherever decoding starts next; unless
  // that first packet is the very same one, as when a read starts at the
  // first frame: decoding it twice would cost a picture decoded alone.
  bool startThreads();
  bool threadsStarted() const { return threadsOn; }
  // Whether the decoder now decodes each packet as it is sent, on the
  // calling thread: what it logs then concerns that packet.
  bool decodesAlone() const { return codec->active_thread_type == 0; }
  // Errors logged by the decoder and its threads so far (DecoderErrors).
  // What priming logs is no picture's: left out.
  std::uint64_t errorsLogged() const { return errors.count() - primingErrors; }
  AVCodecID codecId() const { return decoder.id; }

 private:
  int configure(AVCodecContext* context, bool withThreads);
  CodecContextPtr open(bool withThreads);
  // Decodes the primer to its end, drops its picture and flushes.
  void prime();

  const AVStream& stream;
  const AVCodec& decoder;
  const bool threaded;
  const int maxThreads;
  const bool streamHeaders;
  bool threadsOn = false;
  // Before the contexts, which must go first.
  DecoderErrors errors;
  CodecContextPtr codec;
  bool drained = false;
  // The first packet sent, for a threaded decoder to learn the headers;
  // primePending: the threaded decoder has not been given it yet.
  PacketPtr primer;
  bool primePending = false;
  std::uint64_t primingErrors = 0;
};

}  // namespace zedx::av
