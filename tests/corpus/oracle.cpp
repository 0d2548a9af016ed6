#include "oracle.h"

#include <stdexcept>

#include "avi_layout.h"
#include "tests/support/file_bytes.h"
#include "zedx_av/av_error.h"
#include "zedx_av/av_input.h"
#include "zedx_av/av_ptr.h"

namespace qf_test::corpus {
namespace {

using namespace zedx::av;

void check(int rc, const std::string& what) {
  if (rc < 0) throw std::runtime_error(what + ": " + errorText(rc));
}

// The JPEG formats as their plain twins at full range, as the plug-in
// hands them to swscale.
AVPixelFormat plainFormat(int format, bool& fullRange) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      fullRange = true;
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      fullRange = true;
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      fullRange = true;
      return AV_PIX_FMT_YUV444P;
    default:
      return static_cast<AVPixelFormat>(format);
  }
}

// Planar R, G, B in the plug-in's layout, converted as the plug-in
// converts: to packed RGB24, bilinear, the stream's matrix (BT.601 when it
// states none) and range; then split into planes.
class PlanarRgb {
 public:
  const std::uint8_t* convert(const AVFrame& frame) {
    if (!scaler || frame.width != width || frame.height != height ||
        frame.format != format) {
      width = frame.width;
      height = frame.height;
      format = frame.format;
      bool full = frame.color_range == AVCOL_RANGE_JPEG;
      const AVPixelFormat source = plainFormat(format, full);
      scaler.reset(sws_getContext(width, height, source, width, height,
                                  AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                  nullptr, nullptr));
      if (!scaler) throw std::runtime_error("cannot convert the pictures");
      const int matrix =
          frame.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
      sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(matrix),
                               full ? 1 : 0, sws_getCoefficients(SWS_CS_ITU601),
                               1, 0, 1 << 16, 1 << 16);
      packed.assign(static_cast<std::size_t>(3) * width * height, 0);
      planes.assign(packed.size(), 0);
    }
    std::uint8_t* out[4] = {packed.data(), nullptr, nullptr, nullptr};
    int strides[4] = {3 * width, 0, 0, 0};
    check(sws_scale(scaler.get(), frame.data, frame.linesize, 0, height, out,
                    strides),
          "cannot convert a picture");
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < plane; ++i) {
      planes[i] = packed[3 * i];
      planes[plane + i] = packed[3 * i + 1];
      planes[2 * plane + i] = packed[3 * i + 2];
    }
    return planes.data();
  }

 private:
  SwsContextPtr scaler;
  int width = 0;
  int height = 0;
  int format = AV_PIX_FMT_NONE;
  std::vector<std::uint8_t> packed;
  std::vector<std::uint8_t> planes;
};

void decodeAll(const std::string& path, Oracle& out) {
  FormatContextPtr input = openInputWithStreams(path);
  const int index =
      av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  check(index, "no video stream in " + path);
  const AVCodecParameters* parameters = input->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (codec == nullptr) throw std::runtime_error("no decoder for " + path);
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder) throw std::bad_alloc();
  check(avcodec_parameters_to_context(decoder.get(), parameters),
        "cannot set up the decoder");
  decoder->thread_count = 1;
  check(avcodec_open2(decoder.get(), codec, nullptr), "cannot open decoder");

  PlanarRgb converter;
  FramePtr frame = makeFrame();
  PacketPtr packet = makePacket();
  auto receive = [&] {
    for (;;) {
      const int rc = avcodec_receive_frame(decoder.get(), frame.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      check(rc, "cannot decode " + path);
      if (out.pictures.empty()) {
        out.width = frame->width;
        out.height = frame->height;
      } else if (frame->width != out.width || frame->height != out.height) {
        throw std::runtime_error(path + " changes its picture size");
      }
      out.pictures.emplace_back(converter.convert(*frame), out.width,
                                out.height);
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
  check(avcodec_send_packet(decoder.get(), nullptr), "cannot drain " + path);
  receive();
}

void placeByAviIndex(const std::string& path, Oracle& out) {
  const std::vector<IndexEntry> entries =
      readAviLayout(readBytes(path)).videoEntries();
  std::size_t next = 0;
  for (const IndexEntry& entry : entries) {
    if (entry.size > 0) {
      out.pictureOf.push_back(next++);
    } else if (next > 0) {
      out.pictureOf.push_back(next - 1);
    } else {
      throw std::runtime_error(path + " begins with an entry without data");
    }
  }
  if (next != out.pictures.size()) {
    throw std::runtime_error(
        path + ": " + std::to_string(next) + " index entries with data, " +
        std::to_string(out.pictures.size()) + " pictures decoded");
  }
}

}  // namespace

Oracle decodeSequentially(const std::string& path, FramePlaces places) {
  Oracle out;
  decodeAll(path, out);
  if (out.pictures.empty()) throw std::runtime_error(path + " has no picture");
  if (places == FramePlaces::AviIndex) {
    placeByAviIndex(path, out);
  } else {
    for (std::size_t i = 0; i < out.pictures.size(); ++i) {
      out.pictureOf.push_back(i);
    }
  }
  return out;
}

}  // namespace qf_test::corpus
