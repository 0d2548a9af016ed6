#include "decoder.h"

#include <algorithm>
#include <string>

#include "picture_limits.h"
#include "zedx/exceptions.h"
#include "zedx_av/av_error.h"

namespace zedx::av {

Decoder::Decoder(const AVStream& stream, const AVCodec& decoder, bool threaded,
                 int maxThreads)
    : codec(avcodec_alloc_context3(&decoder)) {
  std::string name = decoder.long_name ? decoder.long_name : decoder.name;
  if (!codec) {
    throw FilterCreationException(
        E_OUTOFMEMORY, ("Could not create the " + name + " decoder.").c_str());
  }
  int error = avcodec_parameters_to_context(codec.get(), stream.codecpar);
  if (error < 0) {
    throw FilterCreationException(E_FAIL,
                                  ("Could not configure the " + name +
                                   " decoder: " + errorText(error) + ".")
                                      .c_str());
  }
  // Frame time stamps are then in the stream's time base.
  codec->pkt_timebase = stream.time_base;
  // A picture that claims more is dropped as damaged, not allocated.
  codec->max_pixels = kMaxPicturePixels;
  if (threaded) {
    codec->thread_count = std::max(maxThreads, 0);
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  } else {
    codec->thread_count = 1;
  }
  error = avcodec_open2(codec.get(), &decoder, nullptr);
  if (error < 0) {
    throw FilterCreationException(
        E_FAIL,
        ("Could not open the " + name + " decoder: " + errorText(error) + ".")
            .c_str());
  }
}

int Decoder::send(const AVPacket* packet) {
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
  avcodec_flush_buffers(codec.get());
  drained = false;
}

}  // namespace zedx::av
