#include "frame_converter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "pixels/deinterleave.h"
#include "zedx/exceptions.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace zedx::av {

namespace {

int align(int value, int to) { return (value + to - 1) / to * to; }

// Rows per strip of the strip path: a strip of packed RGB24 (at 1920
// pixels 92 KiB) stays in the cache between swscale and the split. An even
// count, so that every strip starts on a row of 4:2:0 chroma.
constexpr int kStripRows = 16;

// Between the planes of an RGB picture: room for a SIMD writer that
// overruns the last row of a plane.
constexpr std::size_t kPlaneGap = 64;

std::size_t alignSize(std::size_t value, std::size_t to) {
  return (value + to - 1) / to * to;
}

std::size_t planePitchOf(int width, int height) {
  return alignSize(
             static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
             64) +
         kPlaneGap;
}

// The JPEG-style formats are their plain twins in full range.
AVPixelFormat plainFormat(AVPixelFormat format, bool& fullRange) {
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
    case AV_PIX_FMT_YUVJ440P:
      fullRange = true;
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      fullRange = true;
      return AV_PIX_FMT_YUV411P;
    default:
      return format;
  }
}

// The stream's stated matrix; BT.601 when it states none.
int swsMatrix(int colorSpace) {
  switch (colorSpace) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      return SWS_CS_ITU601;
  }
}

bool isYuv(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  return descriptor != nullptr && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) &&
         descriptor->nb_components >= 3;
}

std::string formatName(AVPixelFormat format) {
  const char* name = av_get_pix_fmt_name(format);
  return name != nullptr ? name : "unknown";
}

// Same size in and out, bilinear and without accurate rounding, so that
// swscale picks its unscaled SIMD converters (yuv420p to rgb24 in
// particular).
SwsContextPtr makeScaler(int srcWidth, int srcHeight, AVPixelFormat srcFormat,
                         int srcMatrix, bool srcFull, int dstWidth,
                         int dstHeight, AVPixelFormat dstFormat, bool dstFull) {
  // To YCbCr 4:4:4 without scaling each pixel takes its nearest chroma
  // sample, as the unscaled yuv420p-to-RGB converters do, so that both
  // formats show the same picture.
  bool sameSize = srcWidth == dstWidth && srcHeight == dstHeight;
  int flags =
      sameSize && dstFormat == AV_PIX_FMT_YUV444P ? SWS_POINT : SWS_BILINEAR;
  SwsContextPtr scaler(sws_alloc_context());
  bool ok = scaler != nullptr;
  ok = ok && av_opt_set_int(scaler.get(), "srcw", srcWidth, 0) >= 0;
  ok = ok && av_opt_set_int(scaler.get(), "srch", srcHeight, 0) >= 0;
  ok = ok && av_opt_set_int(scaler.get(), "src_format", srcFormat, 0) >= 0;
  ok = ok && av_opt_set_int(scaler.get(), "src_range", srcFull, 0) >= 0;
  ok = ok && av_opt_set_int(scaler.get(), "dstw", dstWidth, 0) >= 0;
  ok = ok && av_opt_set_int(scaler.get(), "dsth", dstHeight, 0) >= 0;
  ok = ok && av_opt_set_int(scaler.get(), "dst_format", dstFormat, 0) >= 0;
  ok = ok && av_opt_set_int(scaler.get(), "dst_range", dstFull, 0) >= 0;
  ok = ok && av_opt_set_int(scaler.get(), "sws_flags", flags, 0) >= 0;
  // No slice threads: the graph's streaming thread converts while its
  // decoding thread decodes, and waking helpers for every picture cost
  // more than they saved (measured: a 1280x720 read took 1.13x as long with
  // two as with one, a 640x480 read 1.4x as long with one per core).
  ok = ok && av_opt_set_int(scaler.get(), "threads", 1, 0) >= 0;
  ok = ok && sws_init_context(scaler.get(), nullptr, nullptr) >= 0;
  if (ok) {
    const int* dstTable = sws_getCoefficients(SWS_CS_ITU601);
    // Fails (harmlessly) only for formats without a colour matrix.
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(srcMatrix),
                             srcFull, dstTable, dstFull, 0, 1 << 16, 1 << 16);
    return scaler;
  }
  throw FilterCreationException(
      E_FAIL,
      ("Could not create a converter from " + formatName(srcFormat) + " " +
       std::to_string(srcWidth) + "x" + std::to_string(srcHeight) + " to " +
       formatName(dstFormat) + " " + std::to_string(dstWidth) + "x" +
       std::to_string(dstHeight) + ".")
          .c_str());
}

BufferRefPtr allocateBytes(std::size_t bytes) {
  BufferRefPtr memory(av_buffer_allocz(bytes + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!memory) {
    throw FilterCreationException(
        E_OUTOFMEMORY, "There is not enough memory for the frame buffers.");
  }
  return memory;
}

// A field of FFmpeg's enumeration types as the number stored: the decoder
// copies whatever the stream states there (a damaged stream states values
// the enumeration lacks), and reading such a value as the enumeration is
// undefined.
template <typename Enum>
int storedValue(const Enum& field) {
  static_assert(sizeof(Enum) == sizeof(int), "an int-sized enumeration");
  int value = 0;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

void runScaler(SwsContext* scaler, AVFrame* target, const AVFrame& source) {
  if (sws_scale_frame(scaler, target, &source) < 0) {
    throw FilterCreationException(E_FAIL, "The frame could not be converted.");
  }
}

// Converts the first rows rows of source planes into one packed plane.
void runScaler(SwsContext* scaler, const std::uint8_t* const source[4],
               const int sourceStrides[4], int rows, std::uint8_t* target,
               int targetStride) {
  std::uint8_t* const targets[4] = {target, nullptr, nullptr, nullptr};
  const int targetStrides[4] = {targetStride, 0, 0, 0};
  if (sws_scale(scaler, source, sourceStrides, 0, rows, targets,
                targetStrides) <= 0) {
    throw FilterCreationException(E_FAIL, "The frame could not be converted.");
  }
}

FramePtr frameOver(const BufferRefPtr& memory, AVPixelFormat format, int width,
                   int height, int stride) {
  FramePtr frame = makeFrame();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  int planes = av_pix_fmt_count_planes(format);
  for (int plane = 0; plane < planes; ++plane) {
    frame->data[plane] = memory->data + plane * stride * height;
    frame->linesize[plane] = stride;
  }
  // sws_scale_frame writes into a frame that holds a buffer reference
  // instead of allocating its own.
  frame->buf[0] = av_buffer_ref(memory.get());
  if (frame->buf[0] == nullptr) {
    throw FilterCreationException(
        E_OUTOFMEMORY, "There is not enough memory for the frame buffers.");
  }
  return frame;
}

[[noreturn]] void outOfMemory() {
  throw FilterCreationException(
      E_OUTOFMEMORY, "There is not enough memory for the frame buffers.");
}

}  // namespace

bool FrameConverter::Source::operator==(const Source& other) const {
  return width == other.width && height == other.height &&
         format == other.format && colorSpace == other.colorSpace &&
         range == other.range;
}

FrameConverter::FrameConverter(int width, int height, SampleLayout layout,
                               std::shared_ptr<SampleBufferPool> pool)
    : outWidth(width),
      outHeight(height),
      outLayout(layout),
      rowStride(align(width * 3, 4)),
      planePitch(planePitchOf(width, height)),
      pool(std::move(pool)) {}

std::size_t FrameConverter::pictureBytes(int width, int height,
                                         SampleLayout layout) {
  if (layout == SampleLayout::Rgb) {
    return 3 * planePitchOf(width, height) + AV_INPUT_BUFFER_PADDING_SIZE;
  }
  return static_cast<std::size_t>(align(width * 3, 4)) *
             static_cast<std::size_t>(height) +
         AV_INPUT_BUFFER_PADDING_SIZE;
}

std::uint8_t* FrameConverter::plane(int channel) const {
  return picture->memory->data + static_cast<std::size_t>(channel) * planePitch;
}

void FrameConverter::configureRgb(const Source& source, AVPixelFormat format,
                                  int matrix, bool full) {
  const bool sameSize = source.width == outWidth && source.height == outHeight;
  lastStripScaler.reset();
  scratch.reset();
  // swscale takes its unscaled converter only for an even height.
  if (sameSize && outHeight % 2 == 0 &&
      (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUV422P)) {
    rgbPath = RgbPath::Strips;
    stripRows = std::min(kStripRows, outHeight);
    chromaShift = av_pix_fmt_desc_get(format)->log2_chroma_h;
    scaler = makeScaler(outWidth, stripRows, format, matrix, full, outWidth,
                        stripRows, AV_PIX_FMT_RGB24, true);
    if (const int rest = outHeight % stripRows; rest != 0) {
      lastStripScaler = makeScaler(outWidth, rest, format, matrix, full,
                                   outWidth, rest, AV_PIX_FMT_RGB24, true);
    }
    return;
  }
  if (sameSize && format == AV_PIX_FMT_YUV444P) {
    // 8-bit 4:4:4: swscale's general path computes planar RGB as it
    // computes RGB24, so the planes come straight out of it.
    rgbPath = RgbPath::Planar;
    scaler = makeScaler(source.width, source.height, format, matrix, full,
                        outWidth, outHeight, AV_PIX_FMT_GBRP, true);
    return;
  }
  rgbPath = RgbPath::Whole;
  scaler = makeScaler(source.width, source.height, format, matrix, full,
                      outWidth, outHeight, AV_PIX_FMT_RGB24, true);
}

void FrameConverter::configure(const Source& source) {
  bool full = source.range == AVCOL_RANGE_JPEG;
  AVPixelFormat format =
      plainFormat(static_cast<AVPixelFormat>(source.format), full);
  int matrix = swsMatrix(source.colorSpace);
  secondScaler.reset();
  if (outLayout == SampleLayout::Rgb) {
    configureRgb(source, format, matrix, full);
  } else if (isYuv(format) && matrix != SWS_CS_ITU601) {
    // swscale keeps the matrix between two YCbCr formats; going through RGB
    // applies the stream's matrix and then BT.601.
    scaler = makeScaler(source.width, source.height, format, matrix, full,
                        outWidth, outHeight, AV_PIX_FMT_RGB24, true);
    secondScaler =
        makeScaler(outWidth, outHeight, AV_PIX_FMT_RGB24, SWS_CS_ITU601, true,
                   outWidth, outHeight, AV_PIX_FMT_YUV444P, false);
  } else {
    scaler = makeScaler(source.width, source.height, format, matrix, full,
                        outWidth, outHeight, AV_PIX_FMT_YUV444P, false);
  }
  current = source;
}

void FrameConverter::prepare(const AVFrame& frame) {
  Source source{frame.width, frame.height, frame.format,
                storedValue(frame.colorspace), storedValue(frame.color_range)};
  if (!scaler || !(source == current)) configure(source);
}

// A picture nobody else holds: the last one again unless it was shared.
void FrameConverter::newPicture() {
  packedCurrent = false;
  if (picture && !pictureShared) return;
  picture.reset();
  BufferRefPtr memory = pool->get();
  if (!memory) outOfMemory();
  picture = std::make_shared<Picture>();
  picture->memory = std::move(memory);
  pictureShared = false;
}

std::uint8_t* FrameConverter::convert(const AVFrame& frame) {
  prepare(frame);
  newPicture();
  if (outLayout == SampleLayout::Rgb) {
    convertRgb(frame);
  } else {
    convertYCbCr(frame);
  }
  return picture->memory->data;
}

void FrameConverter::splitRows(const std::uint8_t* rows, int stride,
                               int firstRow, int count) {
  const auto width = static_cast<std::size_t>(outWidth);
  for (int row = 0; row < count; ++row) {
    const std::size_t at = static_cast<std::size_t>(firstRow + row) * width;
    // The planes are read next by the host's copy, on another thread:
    // written past the cache, they neither evict the decoder's pictures nor
    // have each line read in before it is written (4-8% less CPU per read).
    qf_pixels::deinterleavePastCache(
        rows + static_cast<std::size_t>(row) * stride, width, plane(0) + at,
        plane(1) + at, plane(2) + at);
  }
}

void FrameConverter::convertRgb(const AVFrame& frame) {
  if (rgbPath == RgbPath::Planar) {
    // GBRP's planes are G, B, R: aimed so that R, G, B follow each other.
    std::uint8_t* const targets[4] = {plane(1), plane(2), plane(0), nullptr};
    const int strides[4] = {outWidth, outWidth, outWidth, 0};
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height,
                  targets, strides) <= 0) {
      throw FilterCreationException(E_FAIL,
                                    "The frame could not be converted.");
    }
    return;
  }
  const int rows = rgbPath == RgbPath::Strips ? stripRows : outHeight;
  if (!scratch) {
    // swscale's SIMD converters write whole blocks of pixels, past the end
    // of a row whose width is not a multiple of the block: rows with room.
    scratchStride = align(outWidth * 3, 64);
    scratch = allocateBytes(static_cast<std::size_t>(scratchStride) * rows);
  }
  if (rgbPath == RgbPath::Whole) {
    runScaler(scaler.get(), frame.data, frame.linesize, frame.height,
              scratch->data, scratchStride);
    splitRows(scratch->data, scratchStride, 0, outHeight);
    return;
  }
  for (int top = 0; top < outHeight; top += stripRows) {
    const int count = std::min(stripRows, outHeight - top);
    const int chromaTop = top >> chromaShift;
    const std::uint8_t* const source[4] = {
        frame.data[0] + static_cast<std::ptrdiff_t>(top) * frame.linesize[0],
        frame.data[1] +
            static_cast<std::ptrdiff_t>(chromaTop) * frame.linesize[1],
        frame.data[2] +
            static_cast<std::ptrdiff_t>(chromaTop) * frame.linesize[2],
        nullptr};
    runScaler(count == stripRows ? scaler.get() : lastStripScaler.get(), source,
              frame.linesize, count, scratch->data, scratchStride);
    splitRows(scratch->data, scratchStride, top, count);
  }
}

void FrameConverter::convertYCbCr(const AVFrame& frame) {
  if (!yCbCrPlanes) {
    const int planeStride = align(outWidth, 64);
    yCbCrPlanes =
        allocateBytes(static_cast<std::size_t>(planeStride) * outHeight * 3);
    yCbCrFrame = frameOver(yCbCrPlanes, AV_PIX_FMT_YUV444P, outWidth, outHeight,
                           planeStride);
  }
  if (secondScaler) {
    if (!rgbMemory) {
      const int stride = align(outWidth * 3, 64);
      rgbMemory = allocateBytes(static_cast<std::size_t>(stride) * outHeight);
      rgbFrame =
          frameOver(rgbMemory, AV_PIX_FMT_RGB24, outWidth, outHeight, stride);
    }
    runScaler(scaler.get(), rgbFrame.get(), frame);
    runScaler(secondScaler.get(), yCbCrFrame.get(), *rgbFrame);
  } else {
    runScaler(scaler.get(), yCbCrFrame.get(), frame);
  }
  const int planeStride = yCbCrFrame->linesize[0];
  for (int y = 0; y < outHeight; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * planeStride;
    qf_pixels::interleave(
        yCbCrFrame->data[0] + at, yCbCrFrame->data[1] + at,
        yCbCrFrame->data[2] + at, static_cast<std::size_t>(outWidth),
        picture->memory->data + static_cast<std::size_t>(y) * rowStride);
  }
}

std::shared_ptr<const qf_ext::PlanarPicture> FrameConverter::sharePlanarRgb() {
  if (outLayout != SampleLayout::Rgb || !picture) return nullptr;
  qf_ext::PlanarPicture& planes = picture->planes;
  planes.width = outWidth;
  planes.height = outHeight;
  for (int channel = 0; channel < 3; ++channel) {
    planes.planes[channel] = plane(channel);
  }
  pictureShared = true;
  return std::shared_ptr<const qf_ext::PlanarPicture>(picture, &planes);
}

void FrameConverter::dropShared() {
  if (!pictureShared) return;
  picture.reset();
  packedCurrent = false;
}

std::uint8_t* FrameConverter::packedPicture() {
  if (!picture) return nullptr;
  if (outLayout == SampleLayout::YCbCr444) return picture->memory->data;
  if (!packedCurrent) {
    try {
      // Zeroed when new, so that the rows' padding is always zero.
      if (!packed) {
        packed = allocateBytes(static_cast<std::size_t>(rowStride) * outHeight);
      }
    } catch (const FilterCreationException&) {
      return nullptr;
    }
    const auto width = static_cast<std::size_t>(outWidth);
    for (int y = 0; y < outHeight; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * width;
      qf_pixels::interleave(
          plane(0) + at, plane(1) + at, plane(2) + at, width,
          packed->data + static_cast<std::size_t>(y) * rowStride);
    }
    packedCurrent = true;
  }
  return packed->data;
}

}  // namespace zedx::av
