/*
 * Decodes the video stream FFmpeg rates best in a file and writes frames as separate R, G and B
 * planes into the caller's memory. The public class only forwards to Impl, where nextFrame is the
 * one place that feeds the decoder and takes frames out. Reading in file order calls it directly;
 * reading by number first needs buildIndex, whose sorted time stamps define the frame numbers.
 * seekTo moves demuxer and decoder together and resets the position state that both ways of
 * reading share. convertInto then turns the current frame into planes.
 */
#include "bench/baseline_reader.h"

#include "zedx_av/av_error.h"
#include "zedx_av/av_ptr.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace qfbench {

const char* convertPathName(ConvertPath path) {
  return path == ConvertPath::Gbrp ? "sws_scale to GBRP planes"
                                   : "sws_scale to RGB24, then split";
}

void limitFfmpegLogToErrors() { av_log_set_level(AV_LOG_ERROR); }

namespace {

using FormatPtr = zedx::av::FormatContextPtr;
using CodecPtr = zedx::av::CodecContextPtr;
using zedx::av::errorText;
using zedx::av::FramePtr;
using zedx::av::PacketPtr;
using ScalerPtr = zedx::av::SwsContextPtr;

// FFmpeg reports failure as a negative number, so zero and positive results pass, such as the
// stream index the constructor checks.
void check(int status, const std::string& what) {
  if (status < 0)
    throw std::runtime_error(what + " failed: " + errorText(status));
}

// readFrameAt compares this with the index, so a frame without its own time stamp falls back on
// FFmpeg's estimate.
std::int64_t framePts(const AVFrame& frame) {
  return frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
}

// The YUVJ formats mean full range by themselves, so they count even when color_range does not say
// so.
bool isFullRange(const AVFrame& frame) {
  if (frame.color_range == AVCOL_RANGE_JPEG) return true;
  const auto format = static_cast<AVPixelFormat>(frame.format);
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
         format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
         format == AV_PIX_FMT_YUVJ411P;
}

// Splits count packed RGB24 pixels into three planes.
void splitPixels(const std::uint8_t* packed, std::size_t count, std::uint8_t* r,
                 std::uint8_t* g, std::uint8_t* b) {
  // Pixel 1, for example, comes from bytes 3, 4 and 5.
  for (std::size_t i = 0; i < count; ++i) {
    r[i] = packed[3 * i];
    g[i] = packed[3 * i + 1];
    b[i] = packed[3 * i + 2];
  }
}

#if defined(__x86_64__) || defined(__i386__)
// One plane's 16 bytes out of 48 packed ones (a, b, c), by three shuffles.
__attribute__((target("ssse3"))) inline __m128i pick(__m128i a, __m128i b,
                                                     __m128i c, __m128i ma,
                                                     __m128i mb, __m128i mc) {
  // The shuffle writes zero wherever the mask is -1, and the three masks of a plane fill different
  // positions, so OR merges them without mixing bytes.
  return _mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(a, ma), _mm_shuffle_epi8(b, mb)),
      _mm_shuffle_epi8(c, mc));
}

// The same, 16 pixels per step with byte shuffles: at 1280x720 about 0.1 ms a
// frame where the plain loop, which GCC does not vectorise for plain x86-64,
// takes 1.7 ms and would make the baseline look slower than it needs to be.
__attribute__((target("ssse3"))) void splitPixelsSsse3(
    const std::uint8_t* packed, std::size_t count, std::uint8_t* r,
    std::uint8_t* g, std::uint8_t* b) {
  // For each output plane, where its bytes lie in each 16-byte third of 48
  // packed bytes; -1 leaves a zero to be filled from another third.
  const __m128i r0 =
      _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  // Red of pixel 6 is packed byte 18, which is byte 2 of the second third; this mask supplies
  // pixels 6 to 10.
  const __m128i r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1,
                                   -1, -1, -1, -1);
  const __m128i r2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   1, 4, 7, 10, 13);
  const __m128i g0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1);
  const __m128i g1 =
      _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
  const __m128i g2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                   2, 5, 8, 11, 14);
  const __m128i b0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1,
                                   -1, -1, -1, -1);
  const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1,
                                   -1, -1, -1, -1);
  // Blue of pixel 10 is packed byte 3 * 10 + 2 = 32, the first byte of the last third.
  const __m128i b2 =
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
  std::size_t i = 0;
  // Only whole groups of 16 run here, so no load or store passes the end of a row. With 1000
  // pixels, 62 steps cover 992.
  for (; i + 16 <= count; i += 16) {
    const auto* in = reinterpret_cast<const __m128i*>(packed + 3 * i);
    const __m128i a = _mm_loadu_si128(in);
    const __m128i bb = _mm_loadu_si128(in + 1);
    const __m128i c = _mm_loadu_si128(in + 2);
    // Unaligned stores, because a plane's row can start at any address.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i),
                     pick(a, bb, c, r0, r1, r2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i),
                     pick(a, bb, c, g0, g1, g2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i),
                     pick(a, bb, c, b0, b1, b2));
  }
  // The plain loop takes the 0 to 15 pixels left over.
  splitPixels(packed + 3 * i, count - i, r + i, g + i, b + i);
}
#endif

using SplitFunction = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*,
                               std::uint8_t*, std::uint8_t*);

SplitFunction fastestSplit() {
#if defined(__x86_64__) || defined(__i386__)
  // Asked at run time: the target attribute lets the SSSE3 version be built even when the program
  // as a whole targets older processors, and running it on one would be an illegal instruction.
  if (__builtin_cpu_supports("ssse3")) return splitPixelsSsse3;
#endif
  return splitPixels;
}

}  // namespace

// Owns the FFmpeg objects and the reading position. inputEnded, skipUntilPts and positionKnown
// must agree with where demuxer and decoder stand, so code that seeks has to go through seekTo.
class BaselineReader::Impl {
 public:
  Impl(const std::string& path, ConvertPath convert) : convert(convert) {
    AVFormatContext* raw = nullptr;
    // On failure FFmpeg frees the context itself, so format takes ownership only after the check.
    check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr),
          "opening " + path);
    format.reset(raw);
    check(avformat_find_stream_info(format.get(), nullptr),
          "reading the streams of " + path);
    const AVCodec* codec = nullptr;
    streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1,
                                      &codec, 0);
    check(streamIndex, "finding a video stream in " + path);
    // The demuxer skips what nobody decodes.
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (static_cast<int>(i) != streamIndex)
        format->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* stream = format->streams[streamIndex];

    decoder.reset(avcodec_alloc_context3(codec));
    if (!decoder) throw std::runtime_error("out of memory for a decoder");
    // The decoder needs the stream's parameters, codec headers included, before it is opened.
    check(avcodec_parameters_to_context(decoder.get(), stream->codecpar),
          "setting up the decoder");
    // Zero lets FFmpeg choose the number of threads. Both settings must be in place before
    // avcodec_open2. Frame threads delay output, so the decoder takes several packets before its
    // first frame.
    decoder->thread_count = 0;
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    check(avcodec_open2(decoder.get(), codec, nullptr), "opening the decoder");

    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!frame || !packet) throw std::runtime_error("out of memory");
  }

  int width() const { return decoder->width; }
  int height() const { return decoder->height; }
  // Widened before multiplying so that large pictures do not overflow int; 1280x720 gives 2764800
  // bytes.
  std::size_t frameBytes() const {
    return 3 * static_cast<std::size_t>(width()) *
           static_cast<std::size_t>(height());
  }

  // Packets arrive in decode order, while frame numbers follow presentation order. Packets with
  // time stamps 0, 3, 1, 2 are sorted to 0, 1, 2, 3, and the place in that order is the frame
  // number. This counts one frame per packet.
  const StreamIndex& buildIndex() {
    struct Packet {
      std::int64_t pts;
      std::int64_t dts;
      bool key;
    };
    std::vector<Packet> packets;
    for (;;) {
      const int status = av_read_frame(format.get(), packet.get());
      if (status == AVERROR_EOF) break;
      check(status, "demuxing");
      if (packet->stream_index == streamIndex) {
        // When one of the two stamps is missing, the other stands in for it.
        const std::int64_t dts =
            packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        const std::int64_t pts =
            packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        packets.push_back({pts, dts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
      }
      // Each packet holds a reference to its data, which must be released before the next read,
      // for other streams' packets too.
      av_packet_unref(packet.get());
    }
    // Stable, so packets with equal time stamps keep their file order.
    std::stable_sort(
        packets.begin(), packets.end(),
        [](const Packet& a, const Packet& b) { return a.pts < b.pts; });
    index = StreamIndex();
    // Carries the latest key frame forward: with key frames 0 and 12, frame 11 gets 0 and frame 14
    // gets 12. Frames before the first key frame get 0.
    std::int64_t key = 0;
    for (std::size_t n = 0; n < packets.size(); ++n) {
      if (packets[n].key) key = static_cast<std::int64_t>(n);
      index.pts.push_back(packets[n].pts);
      index.dts.push_back(packets[n].dts);
      index.keyFrameOf.push_back(key);
    }
    // The pass left the demuxer at the end of the file, so it is put back to the start. An empty
    // index has no entry to seek to.
    if (!index.pts.empty()) seekTo(0);
    return index;
  }

  std::int64_t readNext(std::int64_t count, std::uint8_t* destination) {
    std::int64_t written = 0;
    // Frames read here are not numbered, so lastFrame goes stale and the next readFrameAt has to
    // seek.
    positionKnown = false;
    // The count is tested first; otherwise one frame too many would be decoded and lost.
    while (written < count && nextFrame()) {
      convertInto(destination +
                  static_cast<std::size_t>(written) * frameBytes());
      ++written;
    }
    return written;
  }

  bool readFrameAt(std::int64_t n, std::uint8_t* destination) {
    // Also the way out when buildIndex has not run, as the index is then empty.
    if (n < 0 || n >= static_cast<std::int64_t>(index.pts.size())) return false;
    const std::int64_t target = index.pts[static_cast<std::size_t>(n)];
    const std::int64_t key = index.keyFrameOf[static_cast<std::size_t>(n)];
    // Decoding on is never more work than a seek when the last frame out
    // already lies at or after the key frame before the target.
    const bool decodeOn =
        positionKnown && !inputEnded && lastFrame < n && lastFrame >= key - 1;
    // With key frames 0 and 12 and frame 14 wanted, lastFrame 11 decodes on, while lastFrame 10
    // seeks, which saves decoding frame 11. Asking for the same frame twice seeks as well, since
    // the decoder does not hand it out again.
    if (!decodeOn) seekTo(key);
    // The first attempt starts at the key frame or the current position, the second at frame 0.
    // Passing the target and running out of frames both end an attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
      while (nextFrame()) {
        const std::int64_t pts = framePts(*frame);
        // Recorded for skipped frames too, so that a later call can judge whether to decode on.
        lastFrame = frameNumberOf(pts);
        positionKnown = true;
        // Earlier frames are needed only as references, so they are dropped without the cost of
        // converting them.
        if (pts < target) continue;
        // Frames come out in presentation order, so once one is past the target, the target will
        // not follow.
        if (pts > target) break;
        convertInto(destination);
        return true;
      }
      // The seek landed past the target: start over from the first frame.
      ++fallbacks;
      seekTo(0);
    }
    return false;
  }

  // Running to the end leaves inputEnded set, so a readFrameAt after this seeks first.
  std::int64_t decodeAll() {
    std::int64_t frames = 0;
    while (nextFrame()) ++frames;
    return frames;
  }

  std::int64_t fallbackSeeks() const { return fallbacks; }

 private:
  // The next decoded frame in presentation order, in `frame`; false at the
  // end of the stream. Broken packets are skipped, as a player would.
  bool nextFrame() {
    for (;;) {
      // Frames are taken out before more input goes in, so the decoder has room when the next
      // packet is sent.
      int status = avcodec_receive_frame(decoder.get(), frame.get());
      if (status == 0) return true;
      if (status == AVERROR_EOF) return false;
      // EAGAIN only means that the decoder wants another packet.
      if (status != AVERROR(EAGAIN)) check(status, "decoding");
      if (inputEnded) return false;
      status = av_read_frame(format.get(), packet.get());
      if (status == AVERROR_EOF) {
        // An empty packet drains the frames the decoder still holds.
        inputEnded = true;
        check(avcodec_send_packet(decoder.get(), nullptr), "draining");
        continue;
      }
      check(status, "demuxing");
      if (packet->stream_index == streamIndex && !beforeKeyFrame()) {
        status = avcodec_send_packet(decoder.get(), packet.get());
        if (status < 0 && status != AVERROR_INVALIDDATA)
          check(status, "decoding");
      }
      av_packet_unref(packet.get());
    }
  }

  // Puts the demuxer at or before key frame `key` (by its decode time
  // stamp, which is what demuxers search) and the decoder at its start.
  void seekTo(std::int64_t key) {
    const auto k = static_cast<std::size_t>(key);
    // BACKWARD asks for a position at or before the time stamp; landing later would miss the key
    // frame.
    check(av_seek_frame(format.get(), streamIndex, index.dts[k],
                        AVSEEK_FLAG_BACKWARD),
          "seeking");
    // Drops frames and references from the old position. It also ends draining, after which the
    // decoder would otherwise refuse new packets.
    avcodec_flush_buffers(decoder.get());
    inputEnded = false;
    positionKnown = false;
    // Arms beforeKeyFrame for the packets that follow.
    skipUntilPts = index.pts[k];
  }

  // After a seek, true for the packets before the key frame sought: a seek
  // may land on an earlier index point, and decoding from there would be
  // wasted work.
  bool beforeKeyFrame() {
    // No time stamp means that the filter is off.
    if (skipUntilPts == AV_NOPTS_VALUE) return false;
    const std::int64_t pts =
        packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    // When key frame 300 is sought and the demuxer lands on 200, everything is dropped until a key
    // packet stamped 300 or later arrives. That packet switches the filter off.
    if ((packet->flags & AV_PKT_FLAG_KEY) == 0 || pts < skipUntilPts)
      return true;
    skipUntilPts = AV_NOPTS_VALUE;
    return false;
  }

  // For stamps 0, 40, 80, a value of 40 gives frame 1. A value between two entries gives the later
  // frame, and one past the last gives the frame count.
  std::int64_t frameNumberOf(std::int64_t pts) const {
    const auto at = std::lower_bound(index.pts.begin(), index.pts.end(), pts);
    return static_cast<std::int64_t>(at - index.pts.begin());
  }

  void prepareScaler() {
    const auto source = static_cast<AVPixelFormat>(frame->format);
    const AVPixelFormat target =
        convert == ConvertPath::Gbrp ? AV_PIX_FMT_GBRP : AV_PIX_FMT_RGB24;
    // The converter is kept from frame to frame and rebuilt only when the picture's format or size
    // changes.
    if (scaler && source == scalerSource && frame->width == scalerWidth &&
        frame->height == scalerHeight)
      return;
    scaler.reset(sws_getContext(frame->width, frame->height, source,
                                frame->width, frame->height, target,
                                kScalerFlags, nullptr, nullptr, nullptr));
    if (!scaler) throw std::runtime_error("cannot create the converter");
    // Only a stream that states something else than BT.601 video range
    // needs details; the defaults keep swscale's fastest path.
    const bool fullRange = isFullRange(*frame);
    if (fullRange || (frame->colorspace != AVCOL_SPC_UNSPECIFIED &&
                      frame->colorspace != AVCOL_SPC_BT470BG &&
                      frame->colorspace != AVCOL_SPC_SMPTE170M)) {
      const int* matrix = sws_getCoefficients(frame->colorspace);
      // The output is full-range RGB; brightness 0 with contrast and saturation at 1 << 16, which
      // is 1.0 in fixed point, leaves the picture unadjusted.
      sws_setColorspaceDetails(scaler.get(), matrix, fullRange ? 1 : 0, matrix,
                               1, 0, 1 << 16, 1 << 16);
    }
    scalerSource = source;
    scalerWidth = frame->width;
    scalerHeight = frame->height;
    // Must follow the assignment of scalerWidth, from which packedStride is computed.
    if (convert == ConvertPath::Rgb24Split)
      packed.resize(static_cast<std::size_t>(packedStride()) *
                    static_cast<std::size_t>(frame->height));
  }

  // Rounds a row up to a multiple of 32 bytes: width 854 needs 2562 and gets 2592.
  int packedStride() const { return (3 * scalerWidth + 31) & ~31; }

  void convertInto(std::uint8_t* destination) {
    prepareScaler();
    const std::size_t plane =
        static_cast<std::size_t>(width()) * static_cast<std::size_t>(height());
    std::uint8_t* r = destination;
    std::uint8_t* g = destination + plane;
    std::uint8_t* b = destination + 2 * plane;
    if (convert == ConvertPath::Gbrp) {
      // GBRP stores its planes in the order G, B, R, so the pointers are swapped here and the
      // caller still gets R first.
      std::uint8_t* planes[4] = {g, b, r, nullptr};
      const int strides[4] = {width(), width(), width(), 0};
      sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height,
                planes, strides);
      return;
    }
    std::uint8_t* planes[4] = {packed.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {packedStride(), 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height,
              planes, strides);
    // Chosen once, on the first conversion, and kept for the whole process.
    static const SplitFunction split = fastestSplit();
    const auto w = static_cast<std::size_t>(width());
    // Row by row, because packed rows may end in padding that the planes do not have.
    for (std::size_t y = 0; y < static_cast<std::size_t>(height()); ++y)
      split(packed.data() + y * static_cast<std::size_t>(packedStride()), w,
            r + y * w, g + y * w, b + y * w);
  }

  static constexpr int kScalerFlags = SWS_BILINEAR;

  ConvertPath convert;
  FormatPtr format;
  CodecPtr decoder;
  FramePtr frame;
  PacketPtr packet;
  ScalerPtr scaler;
  AVPixelFormat scalerSource = AV_PIX_FMT_NONE;
  int scalerWidth = 0;
  int scalerHeight = 0;
  std::vector<std::uint8_t> packed;
  int streamIndex = -1;
  StreamIndex index;
  // Set once the draining packet is due; only a seek clears it.
  bool inputEnded = false;
  std::int64_t skipUntilPts = AV_NOPTS_VALUE;
  // Whether lastFrame is the number of the last frame out of the decoder.
  bool positionKnown = false;
  std::int64_t lastFrame = -1;
  std::int64_t fallbacks = 0;
};

BaselineReader::BaselineReader(const std::string& path, ConvertPath convert)
    : impl(std::make_unique<Impl>(path, convert)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
BaselineReader::~BaselineReader() = default;
int BaselineReader::width() const { return impl->width(); }
int BaselineReader::height() const { return impl->height(); }
std::size_t BaselineReader::frameBytes() const { return impl->frameBytes(); }
const StreamIndex& BaselineReader::buildIndex() { return impl->buildIndex(); }
std::int64_t BaselineReader::readNext(std::int64_t count,
                                      std::uint8_t* destination) {
  return impl->readNext(count, destination);
}
bool BaselineReader::readFrameAt(std::int64_t n, std::uint8_t* destination) {
  return impl->readFrameAt(n, destination);
}
std::int64_t BaselineReader::decodeAll() { return impl->decodeAll(); }
std::int64_t BaselineReader::fallbackSeeks() const {
  return impl->fallbackSeeks();
}

}  // namespace qfbench
