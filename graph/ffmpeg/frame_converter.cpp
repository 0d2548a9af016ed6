#include "frame_converter.h"

#include <cstring>
#include <string>

#include "zedx/exceptions.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace zedx::av {

namespace {

int align(int value, int to) { return (value + to - 1) / to * to; }

// swscale's SIMD converters write whole blocks of pixels, past the end of a
// row whose width is not a multiple of the block, into the next row or past
// the buffer. Such widths convert into rows with room to spare and are
// copied into the sample's rows.
constexpr int kSimdPixels = 16;

// Output buffers a converter keeps for reuse beside the one it converts
// into: a shared picture comes back while the next one is converted. The
// buffers of frames that waited long in the reader's queue are freed.
constexpr std::size_t kIdleSampleBuffers = 2;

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

BufferRefPtr allocateBytes(int bytes) {
  BufferRefPtr memory(av_buffer_allocz(static_cast<std::size_t>(bytes) +
                                       AV_INPUT_BUFFER_PADDING_SIZE));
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

}  // namespace

bool FrameConverter::Source::operator==(const Source& other) const {
  return width == other.width && height == other.height &&
         format == other.format && colorSpace == other.colorSpace &&
         range == other.range;
}

FrameConverter::FrameConverter(int width, int height, SampleLayout layout)
    : outWidth(width),
      outHeight(height),
      outLayout(layout),
      rowStride(align(width * 3, 4)) {}

// On the first conversion: a graph keeps a converter per queued frame, and
// a run that never looks at pixels (counting) needs none of the memory.
void FrameConverter::allocate() {
  // Zeroed when new, so that the rows' padding is always zero.
  samplePool =
      SampleBufferPool::make(static_cast<std::size_t>(rowStride) * outHeight +
                                 AV_INPUT_BUFFER_PADDING_SIZE,
                             kIdleSampleBuffers);
  renewSample();
  if (outLayout == SampleLayout::Rgb24 && outWidth % kSimdPixels == 0) {
    sampleFrame = frameOver(sampleMemory, AV_PIX_FMT_RGB24, outWidth, outHeight,
                            rowStride);
  } else if (outLayout == SampleLayout::Rgb24) {
    allocateRgb();
  } else {
    int planeStride = align(outWidth, 64);
    planarMemory = allocateBytes(planeStride * outHeight * 3);
    planarFrame = frameOver(planarMemory, AV_PIX_FMT_YUV444P, outWidth,
                            outHeight, planeStride);
  }
}

FramePtr FrameConverter::frameOver(const BufferRefPtr& memory,
                                   AVPixelFormat format, int width, int height,
                                   int stride) {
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

void FrameConverter::renewSample() {
  BufferRefPtr memory = samplePool->get();
  if (!memory) {
    throw FilterCreationException(
        E_OUTOFMEMORY, "There is not enough memory for the frame buffers.");
  }
  FramePtr frame;
  if (sampleFrame) {
    frame = frameOver(memory, AV_PIX_FMT_RGB24, outWidth, outHeight, rowStride);
  }
  sampleMemory = std::move(memory);
  sampleFrame = std::move(frame);
  sampleShared = false;
}

std::shared_ptr<std::uint8_t> FrameConverter::sharePicture() {
  if (!sampleMemory) return nullptr;
  auto holder =
      std::make_shared<BufferRefPtr>(av_buffer_ref(sampleMemory.get()));
  if (!*holder) return nullptr;
  sampleShared = true;
  std::uint8_t* data = (*holder)->data;
  return std::shared_ptr<std::uint8_t>(std::move(holder), data);
}

void FrameConverter::allocateRgb() {
  int stride = align(outWidth * 3, 64);
  rgbMemory = allocateBytes(stride * outHeight);
  rgbFrame =
      frameOver(rgbMemory, AV_PIX_FMT_RGB24, outWidth, outHeight, stride);
}

void FrameConverter::configure(const Source& source) {
  bool full = source.range == AVCOL_RANGE_JPEG;
  AVPixelFormat format =
      plainFormat(static_cast<AVPixelFormat>(source.format), full);
  int matrix = swsMatrix(source.colorSpace);
  secondScaler.reset();
  if (outLayout == SampleLayout::Rgb24) {
    scaler = makeScaler(source.width, source.height, format, matrix, full,
                        outWidth, outHeight, AV_PIX_FMT_RGB24, true);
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

std::uint8_t* FrameConverter::convert(const AVFrame& frame) {
  if (!sampleMemory) allocate();
  if (sampleShared) renewSample();
  prepare(frame);
  // The intermediate RGB picture of the two-step path.
  if (secondScaler && !rgbMemory) allocateRgb();
  if (outLayout == SampleLayout::Rgb24 && sampleFrame) {
    runScaler(scaler.get(), sampleFrame.get(), frame);
    return sampleMemory->data;
  }
  if (outLayout == SampleLayout::Rgb24) {
    runScaler(scaler.get(), rgbFrame.get(), frame);
    const std::size_t rowBytes = static_cast<std::size_t>(outWidth) * 3;
    for (int y = 0; y < outHeight; ++y) {
      std::memcpy(sampleMemory->data + y * rowStride,
                  rgbFrame->data[0] + y * rgbFrame->linesize[0], rowBytes);
    }
    return sampleMemory->data;
  }
  if (secondScaler) {
    runScaler(scaler.get(), rgbFrame.get(), frame);
    runScaler(secondScaler.get(), planarFrame.get(), *rgbFrame);
  } else {
    runScaler(scaler.get(), planarFrame.get(), frame);
  }
  const int planeStride = planarFrame->linesize[0];
  for (int y = 0; y < outHeight; ++y) {
    const std::uint8_t* luma = planarFrame->data[0] + y * planeStride;
    const std::uint8_t* blue = planarFrame->data[1] + y * planeStride;
    const std::uint8_t* red = planarFrame->data[2] + y * planeStride;
    std::uint8_t* out = sampleMemory->data + y * rowStride;
    for (int x = 0; x < outWidth; ++x) {
      out[3 * x] = luma[x];
      out[3 * x + 1] = blue[x];
      out[3 * x + 2] = red[x];
    }
  }
  return sampleMemory->data;
}

}  // namespace zedx::av
