/*
 * Decodes video with FFmpeg, turns a frame into planar RGB and measures how far other pictures are
 * from it. The reference path asks the decoding loop for a single frame, settles its value range,
 * then converts it while marking the pixels whose surrounding chroma is flat. The comparisons use
 * those marks to leave out pixels where the way chroma is interpolated would matter. Failures come
 * back as values: an empty result from decoding, 256 from a comparison whose sizes disagree.
 */
#include "reference_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "zedx_av/av_ptr.h"

extern "C" {
#include <libavutil/common.h>
#include <libavutil/pixdesc.h>
}

namespace qf_test::graph {
namespace {

using zedx::av::CodecContextPtr;
using zedx::av::FormatContextPtr;

std::uint8_t clampByte(double value) {
  // Rounds before clamping, so 254.6 becomes 255 and -3.2 becomes 0 instead of wrapping round in
  // the cast.
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// The chroma samples next to (cx, cy) all equal it, within coding noise.
bool flatAround(const AVFrame& frame, const AVPixFmtDescriptor& format, int cx,
                int cy) {
  // Rounded up, as odd sizes keep a last chroma column: width 5 at shift 1 gives 3 columns, and
  // pixel 4 uses column 2.
  const int chromaWidth = AV_CEIL_RSHIFT(frame.width, format.log2_chroma_w);
  const int chromaHeight = AV_CEIL_RSHIFT(frame.height, format.log2_chroma_h);
  for (int plane = 1; plane <= 2; ++plane) {
    const int centre = frame.data[plane][cy * frame.linesize[plane] + cx];
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        // At the border the outside neighbour becomes the edge sample itself, so no read leaves
        // the plane.
        int x = std::clamp(cx + dx, 0, chromaWidth - 1);
        int y = std::clamp(cy + dy, 0, chromaHeight - 1);
        int value = frame.data[plane][y * frame.linesize[plane] + x];
        if (std::abs(value - centre) > 2) return false;
      }
    }
  }
  return true;
}

// The frame must be planar YUV with one byte per sample, as planes 0, 1 and 2 are read that way.
void toRgb(const AVFrame& frame, bool fullRange, Picture& out) {
  const AVPixFmtDescriptor* format =
      av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  const int w = frame.width;
  const int h = frame.height;
  const std::size_t plane = static_cast<std::size_t>(w) * h;
  out.width = w;
  out.height = h;
  out.planarRgb.assign(3 * plane, 0);
  out.flatChroma.assign(plane, false);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double luma = frame.data[0][y * frame.linesize[0] + x];
      int cx = x >> format->log2_chroma_w;
      int cy = y >> format->log2_chroma_h;
      double cb = frame.data[1][cy * frame.linesize[1] + cx] - 128.0;
      double cr = frame.data[2][cy * frame.linesize[2] + cx] - 128.0;
      double r, g, b;
      if (fullRange) {
        r = luma + 1.402 * cr;
        g = luma - 0.344136 * cb - 0.714136 * cr;
        b = luma + 1.772 * cb;
      } else {
        // Limited range is stretched to full: luma 235 with both chroma samples at 128 gives
        // 1.164383 * 219, which rounds to 255 in all three channels.
        double l = 1.164383 * (luma - 16.0);
        r = l + 1.596027 * cr;
        g = l - 0.391762 * cb - 0.812968 * cr;
        b = l + 2.017232 * cb;
      }
      std::size_t at = static_cast<std::size_t>(y) * w + x;
      out.flatChroma[at] = flatAround(frame, *format, cx, cy);
      out.planarRgb[at] = clampByte(r);
      out.planarRgb[plane + at] = clampByte(g);
      out.planarRgb[2 * plane + at] = clampByte(b);
    }
  }
}

}  // namespace

std::vector<zedx::av::FramePtr> decodeFrames(const std::string& path,
                                             std::size_t most) {
  std::vector<zedx::av::FramePtr> frames;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    return frames;
  }
  // Owns the opened context from here on, so every later return closes it.
  FormatContextPtr format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return frames;
  const AVCodec* codec = nullptr;
  int stream =
      av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0) return frames;
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(),
                                format->streams[stream]->codecpar);
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return frames;
  zedx::av::PacketPtr packet = zedx::av::makePacket();
  bool draining = false;
  while (frames.size() < most) {
    // A new frame each turn, because a decoded one is moved into the result.
    zedx::av::FramePtr frame = zedx::av::makeFrame();
    int result = avcodec_receive_frame(decoder.get(), frame.get());
    if (result >= 0) {
      frames.push_back(std::move(frame));
      continue;
    }
    // EAGAIN means the decoder wants another packet. Any other error, or EAGAIN once draining,
    // ends the loop with the frames gathered so far.
    if (result != AVERROR(EAGAIN) || draining) break;
    if (av_read_frame(format.get(), packet.get()) < 0) {
      // A null packet starts draining: the decoder then hands out the pictures it still holds
      // back, which would otherwise be missing at the end.
      avcodec_send_packet(decoder.get(), nullptr);
      draining = true;
      continue;
    }
    if (packet->stream_index == stream) {
      avcodec_send_packet(decoder.get(), packet.get());
    }
    // Runs for packets of other streams too, since each read fills the same packet anew.
    av_packet_unref(packet.get());
  }
  return frames;
}

Picture referencePicture(const std::string& path) {
  Picture picture;
  const std::vector<zedx::av::FramePtr> first = decodeFrames(path, 1);
  if (first.empty()) return picture;
  const AVFrame* frame = first.front().get();
  auto pixelFormat = static_cast<AVPixelFormat>(frame->format);
  // The YUVJ formats imply full range by themselves, even when the frame's range field doesn't say
  // so.
  bool fullRange = frame->color_range == AVCOL_RANGE_JPEG ||
                   pixelFormat == AV_PIX_FMT_YUVJ420P ||
                   pixelFormat == AV_PIX_FMT_YUVJ422P ||
                   pixelFormat == AV_PIX_FMT_YUVJ444P;
  toRgb(*frame, fullRange, picture);
  return picture;
}

int largestDifference(const std::vector<std::uint8_t>& a,
                      const std::vector<std::uint8_t>& b,
                      const Picture& reference) {
  const std::size_t plane =
      static_cast<std::size_t>(reference.width) * reference.height;
  if (a.size() != 3 * plane || b.size() != 3 * plane ||
      reference.flatChroma.size() != plane) {
    // One more than two bytes can differ, so a size mismatch exceeds any real result.
    return 256;
  }
  int largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The three colour planes share one mask: with 8 pixels, index 13 is green of pixel 5. If no
    // pixel is flat the result is 0, which flatShare can tell from a true match.
    if (!reference.flatChroma[i % plane]) continue;
    largest = std::max(largest, std::abs(int{a[i]} - int{b[i]}));
  }
  return largest;
}

int largestDifference(const std::vector<std::uint8_t>& picture,
                      const Picture& reference, bool flatChromaOnly) {
  if (flatChromaOnly) {
    return largestDifference(picture, reference.planarRgb, reference);
  }
  if (picture.size() != reference.planarRgb.size()) return 256;
  int largest = 0;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    largest = std::max(largest,
                       std::abs(int{picture[i]} - int{reference.planarRgb[i]}));
  }
  return largest;
}

double flatShare(const Picture& reference) {
  // Avoids dividing zero by zero for a picture that couldn't be read.
  if (reference.flatChroma.empty()) return 0.0;
  std::size_t flat = 0;
  for (bool f : reference.flatChroma) flat += f ? 1 : 0;
  return static_cast<double>(flat) / reference.flatChroma.size();
}

}  // namespace qf_test::graph
