/*
 * Builds the reference the plug-in's frames are compared with. decodeAll runs the whole video
 * through one PlanarRgb converter and keeps a thumbnail of each picture; then pictureOf is filled,
 * either one to one or from the AVI index. The index can only be laid over the pictures once all
 * are decoded, because their number is checked against its entries with data. Every failure leaves
 * as an exception, so an Oracle that is returned has at least one picture.
 */
#include "oracle.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "avi_layout.h"
#include "tests/support/file_bytes.h"
#include "tests/support/video_decode.h"
#include "zedx_av/av_error.h"
#include "zedx_av/av_ptr.h"

namespace qf_test::corpus {
namespace {

using namespace zedx::av;

// FFmpeg's calls report failure as a negative code; zero and positive results pass.
void check(int rc, const std::string& what) {
  if (rc < 0) throw std::runtime_error(what + ": " + errorText(rc));
}

// The JPEG formats hold full-range samples whatever the frame says.
bool fullRange(const AVFrame& frame) {
  const AVPixelFormat jpeg[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P,
                                AV_PIX_FMT_YUVJ444P};
  return frame.color_range == AVCOL_RANGE_JPEG ||
         std::find(std::begin(jpeg), std::end(jpeg), frame.format) !=
             std::end(jpeg);
}

// Planar R, G, B in the plug-in's layout, converted as the plug-in
// converts: to packed RGB24, bilinear, the stream's matrix (BT.601 when it
// states none) and range; then split into planes.
class PlanarRgb {
 public:
  // The result points into the converter's own buffer, which the next call overwrites or
  // reallocates.
  const std::uint8_t* convert(const AVFrame& frame) {
    // The scaler and both buffers are kept from picture to picture and made anew only when size or
    // pixel format changes.
    if (!scaler || frame.width != width || frame.height != height ||
        frame.format != format) {
      width = frame.width;
      height = frame.height;
      format = frame.format;
      const bool full = fullRange(frame);
      scaler.reset(sws_getContext(
          width, height, static_cast<AVPixelFormat>(format), width, height,
          AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
      if (!scaler) throw std::runtime_error("cannot convert the pictures");
      const int matrix =
          frame.colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
      // Output is full range. The last three arguments leave the picture unadjusted: brightness 0,
      // contrast and saturation 1.0, which is 1 << 16 in 16.16 fixed point.
      sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(matrix),
                               full ? 1 : 0, sws_getCoefficients(SWS_CS_ITU601),
                               1, 0, 1 << 16, 1 << 16);
      packed.assign(static_cast<std::size_t>(3) * width * height, 0);
      planes.assign(packed.size(), 0);
    }
    std::uint8_t* out[4] = {packed.data(), nullptr, nullptr, nullptr};
    // Rows are packed without padding, which the split below relies on when it treats the picture
    // as one run of pixels.
    int strides[4] = {3 * width, 0, 0, 0};
    check(sws_scale(scaler.get(), frame.data, frame.linesize, 0, height, out,
                    strides),
          "cannot convert a picture");
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    // For a 4 x 2 picture plane is 8, and pixel 5 moves from packed bytes 15, 16, 17 to planes 5,
    // 13 and 21.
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
  PlanarRgb converter;
  decodeVideoStream(path, [&](const AVFormatContext&, const AVStream&,
                              const AVFrame& frame) {
    // The first picture sets the size for the file. A later change is refused, as the Oracle has
    // only one width and height.
    if (out.pictures.empty()) {
      out.width = frame.width;
      out.height = frame.height;
    } else if (frame.width != out.width || frame.height != out.height) {
      throw std::runtime_error(path + " changes its picture size");
    }
    out.pictures.emplace_back(converter.convert(frame), out.width, out.height);
  });
}

void placeByAviIndex(const std::string& path, Oracle& out) {
  const std::vector<IndexEntry> entries =
      readAviLayout(readBytes(path)).videoEntries();
  // next is the number of pictures used up so far. Entry sizes 900, 0, 400 give pictureOf 0, 0, 1
  // and leave next at 2.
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
  // One picture too many or too few would mean that frames after some point are paired with the
  // wrong picture, so the file is rejected as an oracle.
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
