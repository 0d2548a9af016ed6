#include "decoder.h"

#include <algorithm>
#include <string>
#include <utility>

#include "picture_limits.h"
#include "zedx/exceptions.h"
#include "zedx_av/av_error.h"

namespace zedx::av {

Decoder::Decoder(const AVStream& stream, const AVCodec& decoder, bool threaded,
                 int maxThreads)
    : stream(stream),
      decoder(decoder),
      threaded(threaded),
      maxThreads(maxThreads) {
  std::string name = decoder.long_name ? decoder.long_name : decoder.name;
  codec.reset(avcodec_alloc_context3(&decoder));
  if (!codec) {
    throw FilterCreationException(
        E_OUTOFMEMORY, ("Could not create the " + name + " decoder.").c_str());
  }
  int error = configure(codec.get());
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

int Decoder::configure(AVCodecContext* context) const {
  int error = avcodec_parameters_to_context(context, stream.codecpar);
  if (error < 0) return error;
  // Frame time stamps are then in the stream's time base.
  context->pkt_timebase = stream.time_base;
  // A picture that claims more is dropped as damaged, not allocated.
  context->max_pixels = kMaxPicturePixels;
  if (threaded) {
    context->thread_count = std::max(maxThreads, 0);
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  } else {
    context->thread_count = 1;
  }
  return 0;
}

int Decoder::send(const AVPacket* packet, std::int64_t id) {
  codec->reordered_opaque = id;
  return avcodec_send_packet(codec.get(), packet);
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

void Decoder::renew() {
  drained = false;
  CodecContextPtr fresh(avcodec_alloc_context3(&decoder));
  if (fresh && configure(fresh.get()) >= 0 &&
      avcodec_open2(fresh.get(), &decoder, nullptr) >= 0) {
    codec = std::move(fresh);
    return;
  }
  avcodec_flush_buffers(codec.get());
}

}  // namespace zedx::av
