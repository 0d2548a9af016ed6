/*
 * Turns packed RGB images into PNG files in memory with one FFmpeg encoder that stays open between
 * images. The constructor allocates the codec context, one frame and one packet, and encode()
 * reuses all three: it copies the pixels into the frame, sends the frame and receives the packet.
 * Because of this shared state, calls on one encoder must not overlap.
 */
#include "cli/png_encoder.h"

#include <cstring>
#include <string>

#include "cli/cli_error.h"
#include "zedx_av/av_error.h"
#include "zedx_av/av_ptr.h"

namespace qfcli {

using zedx::av::CodecContextPtr;
using zedx::av::errorText;
using zedx::av::FramePtr;
using zedx::av::PacketPtr;

struct PngEncoder::State {
  CodecContextPtr context;
  FramePtr frame;
  PacketPtr packet;
};

PngEncoder::PngEncoder(int width, int height) : state(new State) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (codec == nullptr) throw CliError("this FFmpeg has no PNG encoder");
  // The pointers are checked together below; those that were allocated are freed by State when the
  // constructor throws.
  state->context.reset(avcodec_alloc_context3(codec));
  state->frame.reset(av_frame_alloc());
  state->packet.reset(av_packet_alloc());
  if (!state->context || !state->frame || !state->packet) {
    throw CliError("out of memory for the PNG encoder");
  }
  AVCodecContext* context = state->context.get();
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_RGB24;
  // FFmpeg refuses to open a video encoder without a time base, although a single image has no
  // timing.
  context->time_base = AVRational{1, 25};
  // One thread: every image then comes out of the call that sent it.
  context->thread_count = 1;
  if (int error = avcodec_open2(context, codec, nullptr); error < 0) {
    throw CliError("cannot open the PNG encoder for " + std::to_string(width) +
                   "x" + std::to_string(height) +
                   " images: " + errorText(error));
  }
  AVFrame* frame = state->frame.get();
  frame->format = AV_PIX_FMT_RGB24;
  frame->width = width;
  frame->height = height;
  // Alignment 0 lets FFmpeg choose, so a row in the frame may be longer than width * 3 bytes.
  if (int error = av_frame_get_buffer(frame, 0); error < 0) {
    throw CliError("cannot allocate an image for PNG encoding: " +
                   errorText(error));
  }
}

// Defined here because destroying the unique_ptr needs the complete State.
PngEncoder::~PngEncoder() = default;

std::vector<std::uint8_t> PngEncoder::encode(const RgbImage& image) {
  AVFrame* frame = state->frame.get();
  if (image.width != frame->width || image.height != frame->height) {
    throw CliError("internal error: image size does not match the encoder");
  }
  // The encoder may still hold a reference to the buffer of the previous image; in that case the
  // frame gets a buffer of its own before it is overwritten.
  if (int error = av_frame_make_writable(frame); error < 0) {
    throw CliError("cannot prepare an image for PNG encoding: " +
                   errorText(error));
  }
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
  // Copied row by row since linesize may include padding: a row 5 pixels wide has 15 bytes of
  // pixels, but the next row starts linesize bytes on.
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(
        frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
        image.at(0, y), rowBytes);
  }
  AVCodecContext* context = state->context.get();
  AVPacket* packet = state->packet.get();
  int error = avcodec_send_frame(context, frame);
  if (error >= 0) error = avcodec_receive_packet(context, packet);
  if (error < 0) throw CliError("PNG encoding failed: " + errorText(error));
  // The bytes are copied out before the unref, which releases the packet's data.
  std::vector<std::uint8_t> bytes(packet->data, packet->data + packet->size);
  av_packet_unref(packet);
  return bytes;
}

}  // namespace qfcli
