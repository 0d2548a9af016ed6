/*
 * Puts itself between FFmpeg and its callers: functions with FFmpeg's own names and signatures
 * note what passes through and then call the real ones. The hooks can run on any thread and share
 * nothing with the benchmark but the atomics below. A measurement calls reset, lets a reader work,
 * and calls read once that reader is idle. The thread-count switch stands apart from this cycle:
 * it is set once and reset leaves it alone.
 */
#include "bench/decode_probe.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <limits>

extern "C" {

#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace qfbench::probe {
namespace {

// Relaxed is enough: reset and read happen while every decoding thread is
// joined or idle, and joining orders the accesses.
std::atomic<std::int64_t> framesOut{0};
std::atomic<std::int64_t> framesUpToLimit{0};
std::atomic<std::int64_t> seeks{0};
// Starts at the largest value, so until reset sets a limit every frame that has a time stamp
// counts as within it.
std::atomic<std::int64_t> limitPts{std::numeric_limits<std::int64_t>::max()};
std::atomic<bool> ffmpegThreads{false};

// RTLD_NEXT searches only the libraries after the object this code lives in, so it skips the
// definitions below. An ordinary lookup by name could find those again, and the hook would call
// itself without end.
template <typename Function>
Function* nextDefinition(const char* name) {
  void* symbol = ::dlsym(RTLD_NEXT, name);
  // Without FFmpeg's own definition nothing can go on.
  if (symbol == nullptr) std::abort();
  return reinterpret_cast<Function*>(symbol);
}

}  // namespace

void reset(std::int64_t limit) {
  framesOut.store(0, std::memory_order_relaxed);
  framesUpToLimit.store(0, std::memory_order_relaxed);
  seeks.store(0, std::memory_order_relaxed);
  limitPts.store(limit, std::memory_order_relaxed);
}

void leaveDecoderThreadsToFfmpeg() {
  ffmpegThreads.store(true, std::memory_order_relaxed);
}

Counts read() {
  Counts counts;
  counts.framesOut = framesOut.load(std::memory_order_relaxed);
  counts.framesUpToLimit = framesUpToLimit.load(std::memory_order_relaxed);
  counts.seeks = seeks.load(std::memory_order_relaxed);
  return counts;
}

}  // namespace qfbench::probe

using qfbench::probe::ffmpegThreads;
using qfbench::probe::framesOut;
using qfbench::probe::framesUpToLimit;
using qfbench::probe::limitPts;
using qfbench::probe::nextDefinition;
using qfbench::probe::seeks;

extern "C" {

int avcodec_open2(AVCodecContext* context, const AVCodec* codec,
                  AVDictionary** options) {
  // Looked up at the first call and kept; C++ makes this initialisation safe when several threads
  // arrive together.
  static auto* const real =
      nextDefinition<int(AVCodecContext*, const AVCodec*, AVDictionary**)>(
          "avcodec_open2");
  if (ffmpegThreads.load(std::memory_order_relaxed) && context != nullptr &&
      context->codec_type == AVMEDIA_TYPE_VIDEO && codec != nullptr &&
      av_codec_is_decoder(codec)) {
    // Has to be set before the real call, because FFmpeg creates its decoding threads while it
    // opens the codec. Encoders and audio decoders keep the count their user chose.
    context->thread_count = 0;
  }
  return real(context, codec, options);
}

int avcodec_receive_frame(AVCodecContext* context, AVFrame* frame) {
  static auto* const real =
      nextDefinition<int(AVCodecContext*, AVFrame*)>("avcodec_receive_frame");
  const int status = real(context, frame);
  // Only status 0 carries a picture. "Needs more input", end of stream and errors are passed back
  // uncounted.
  if (status == 0 && context->codec_type == AVMEDIA_TYPE_VIDEO) {
    framesOut.fetch_add(1, std::memory_order_relaxed);
    // Some frames come without a pts, so the decoder's best guess stands in. A frame with neither
    // counts in framesOut alone. With limit 100, frames at 90, 100 and 110 give framesOut 3 and
    // framesUpToLimit 2.
    const std::int64_t pts = frame->pts != AV_NOPTS_VALUE
                                 ? frame->pts
                                 : frame->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE &&
        pts <= limitPts.load(std::memory_order_relaxed))
      framesUpToLimit.fetch_add(1, std::memory_order_relaxed);
  }
  return status;
}

int av_seek_frame(AVFormatContext* context, int streamIndex,
                  std::int64_t timestamp, int flags) {
  static auto* const real =
      nextDefinition<int(AVFormatContext*, int, std::int64_t, int)>(
          "av_seek_frame");
  // Counted before the call, so a seek that fails counts as well.
  seeks.fetch_add(1, std::memory_order_relaxed);
  return real(context, streamIndex, timestamp, flags);
}

int avformat_seek_file(AVFormatContext* context, int streamIndex,
                       std::int64_t minTs, std::int64_t ts, std::int64_t maxTs,
                       int flags) {
  static auto* const real =
      nextDefinition<int(AVFormatContext*, int, std::int64_t, std::int64_t,
                         std::int64_t, int)>("avformat_seek_file");
  seeks.fetch_add(1, std::memory_order_relaxed);
  return real(context, streamIndex, minTs, ts, maxTs, flags);
}

}  // extern "C"
