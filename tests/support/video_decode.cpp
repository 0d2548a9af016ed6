/*
 * Decodes one video stream of a file and hands each picture to a callback. Packets pass from the
 * demuxer to the decoder, which is emptied after each one, and a final null packet brings out the
 * pictures it still holds.
 */
#include "tests/support/video_decode.h"

#include <new>
#include <stdexcept>

#include "zedx_av/av_error.h"
#include "zedx_av/av_input.h"
#include "zedx_av/av_ptr.h"

namespace qf_test {
namespace {

void check(int rc, const std::string& what) {
  if (rc < 0) throw std::runtime_error(what + ": " + zedx::av::errorText(rc));
}

}  // namespace

void decodeVideoStream(
    const std::string& path,
    const std::function<void(const AVFormatContext& input,
                             const AVStream& stream, const AVFrame& frame)>&
        picture) {
  using namespace zedx::av;
  FormatContextPtr input = openInputWithStreams(path);
  const int index =
      av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  check(index, "no video stream in " + path);
  const AVStream& stream = *input->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) throw std::runtime_error("no decoder for " + path);
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) throw std::bad_alloc();
  check(avcodec_parameters_to_context(decoder.get(), stream.codecpar),
        "cannot set up the decoder for " + path);
  decoder->thread_count = 1;
  check(avcodec_open2(decoder.get(), codec, nullptr),
        "cannot open the decoder for " + path);

  FramePtr frame = makeFrame();
  PacketPtr packet = makePacket();
  // One packet may yield no picture or several. EAGAIN means the decoder wants more input,
  // AVERROR_EOF that it is fully drained; neither is an error here.
  auto receive = [&] {
    for (;;) {
      const int rc = avcodec_receive_frame(decoder.get(), frame.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      check(rc, "cannot decode " + path);
      picture(*input, stream, *frame);
      // The frame is reused for the next picture, so a callback must copy whatever it wants to
      // keep.
      av_frame_unref(frame.get());
    }
  };
  for (;;) {
    const int rc = av_read_frame(input.get(), packet.get());
    if (rc == AVERROR_EOF) break;
    check(rc, "cannot read " + path);
    if (packet->stream_index == index) {
      check(avcodec_send_packet(decoder.get(), packet.get()),
            "cannot decode " + path);
      receive();
    }
    av_packet_unref(packet.get());
  }
  // Decoders hold pictures back for reordering; without this the last ones would be lost.
  check(avcodec_send_packet(decoder.get(), nullptr), "cannot drain " + path);
  receive();
}

}  // namespace qf_test
