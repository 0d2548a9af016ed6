#include "decoder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "packet_tag.h"
#include "picture_limits.h"
#include "zedx/exceptions.h"
#include "zedx_av/av_error.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zedx::av {
namespace {

// The default buffer, every byte of its planes cleared.
int clearedBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
  const int result = avcodec_default_get_buffer2(context, frame, flags);
  if (result < 0) return result;
  const AVPixFmtDescriptor* format =
      av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->data[plane];
       ++plane) {
    const bool chroma = format != nullptr && (plane == 1 || plane == 2);
    const int rows = chroma
                         ? AV_CEIL_RSHIFT(frame->height, format->log2_chroma_h)
                         : frame->height;
    std::memset(frame->data[plane], 0,
                static_cast<std::size_t>(frame->linesize[plane]) *
                    static_cast<std::size_t>(rows));
  }
  return 0;
}

}  // namespace

Decoder::Decoder(const AVStream& stream, const AVCodec& decoder, bool threaded,
                 int maxThreads, bool streamHeaders)
    : stream(stream),
      decoder(decoder),
      threaded(threaded),
      maxThreads(maxThreads),
      streamHeaders(streamHeaders) {
  std::string name = decoder.long_name ? decoder.long_name : decoder.name;
  codec.reset(avcodec_alloc_context3(&decoder));
  if (!codec) {
    throw FilterCreationException(
        E_OUTOFMEMORY, ("Could not create the " + name + " decoder.").c_str());
  }
  int error = configure(codec.get(), false);
  if (error < 0) {
    throw FilterCreationException(E_FAIL,
                                  ("Could not configure the " + name +
                                   " decoder: " + errorText(error) + ".")
                                      .c_str());
  }
  error = avcodec_open2(codec.get(), &decoder, nullptr);
  if (error < 0) {
    throw FilterCreationException(
        E_FAIL,
        ("Could not open the " + name + " decoder: " + errorText(error) + ".")
            .c_str());
  }
}

int Decoder::configure(AVCodecContext* context, bool withThreads) {
  int error = avcodec_parameters_to_context(context, stream.codecpar);
  if (error < 0) return error;
  if (!streamHeaders) {
    av_freep(&context->extradata);
    context->extradata_size = 0;
  }
  // Frame time stamps are then in the stream's time base.
  context->pkt_timebase = stream.time_base;
  // A picture that claims more is dropped as damaged, not allocated.
  context->max_pixels = kMaxPicturePixels;
  enablePacketTags(*context);
  errors.watch(*context);
  // Intra-only decoders conceal nothing: where a picture's data is damaged
  // they leave its buffer as it was, which depends on what the buffer held
  // before. A cleared buffer makes such a picture the same by every road.
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(decoder.id);
  if (descriptor != nullptr &&
      (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0) {
    context->get_buffer2 = &clearedBuffer;
  }
  if (withThreads) {
    context->thread_count = std::max(maxThreads, 0);
    // Frame threads only. Split into slice threads, the MPEG-1/2 decoder
    // loses the errors its slices meet: damage is neither concealed nor
    // flagged, and the damaged rows keep what the buffer held before.
    context->thread_type = FF_THREAD_FRAME;
  } else {
    context->thread_count = 1;
  }
  return 0;
}

CodecContextPtr Decoder::open(bool withThreads) {
  CodecContextPtr fresh(avcodec_alloc_context3(&decoder));
  if (fresh && configure(fresh.get(), withThreads) >= 0 &&
      avcodec_open2(fresh.get(), &decoder, nullptr) >= 0) {
    return fresh;
  }
  return nullptr;
}

namespace {

bool sameBytes(const AVPacket& a, const AVPacket& b) {
  return a.size == b.size &&
         (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0);
}

}  // namespace

int Decoder::send(AVPacket* packet, std::int64_t id) {
  if (packet != nullptr && primePending) {
    primePending = false;
    if (!sameBytes(*packet, *primer)) prime();
  }
  if (packet != nullptr) tagPacket(*codec, *packet, id);
  const int result = avcodec_send_packet(codec.get(), packet);
  if (!primer && packet != nullptr && packet->size > 0 && result >= 0) {
    PacketPtr kept = makePacket();
    if (av_packet_ref(kept.get(), packet) >= 0) primer = std::move(kept);
  }
  return result;
}

int Decoder::receive(AVFrame* frame) {
  return avcodec_receive_frame(codec.get(), frame);
}

void Decoder::drain() {
  if (drained) return;
  drained = true;
  avcodec_send_packet(codec.get(), nullptr);
}

void Decoder::flush() {
  drained = false;
  avcodec_flush_buffers(codec.get());
}

void Decoder::renew(bool alone) {
  drained = false;
  // As before a new start: the new decoder knows no headers but those of
  // the packets it is given.
  primePending = false;
  if (CodecContextPtr fresh = open(threadsOn && !alone)) {
    codec = std::move(fresh);
    return;
  }
  avcodec_flush_buffers(codec.get());
}

bool Decoder::startThreads() {
  // Without frame threads there is nothing to gain (configure).
  if (!threaded || threadsOn ||
      (decoder.capabilities & AV_CODEC_CAP_FRAME_THREADS) == 0) {
    return false;
  }
  threadsOn = true;
  CodecContextPtr fresh = open(true);
  if (!fresh) {
    // The decoder without threads goes on.
    threadsOn = false;
    return false;
  }
  codec = std::move(fresh);
  drained = false;
  primePending = primer != nullptr;
  return true;
}

void Decoder::prime() {
  // Decoded to its end and dropped; the flush keeps what its headers set.
  // Nothing else is inside the new decoder yet, so what is logged meanwhile
  // is the primer's.
  const std::uint64_t before = errors.count();
  FramePtr dropped = makeFrame();
  tagPacket(*codec, *primer, 0);
  avcodec_send_packet(codec.get(), primer.get());
  avcodec_send_packet(codec.get(), nullptr);
  while (avcodec_receive_frame(codec.get(), dropped.get()) >= 0) {
    av_frame_unref(dropped.get());
  }
  avcodec_flush_buffers(codec.get());
  primingErrors += errors.count() - before;
}

}  // namespace zedx::av
