// Owning pointers for every FFmpeg object the project holds: the graph, the
// sample maker, the host program, the benchmarks and the tests. Each object is
// released through these deleters; no bare av_*_free elsewhere. Never
// included by a header the plug-in sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace zedx::av {

// Take ownership of an input context only after avformat_open_input has
// succeeded: on failure FFmpeg frees it itself.
struct FormatContextDeleter {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};

// An output context owns its file once avio_open has succeeded.
struct OutputFormatContextDeleter {
  void operator()(AVFormatContext* ctx) const {
    if (ctx->pb != nullptr && !(ctx->oformat->flags & AVFMT_NOFILE)) {
      avio_closep(&ctx->pb);
    }
    avformat_free_context(ctx);
  }
};

struct CodecContextDeleter {
  void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

struct SwsContextDeleter {
  void operator()(SwsContext* ctx) const { sws_freeContext(ctx); }
};

// A custom I/O context together with its buffer (FFmpeg may have replaced
// the one it was given).
struct IoContextDeleter {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

struct BufferRefDeleter {
  void operator()(AVBufferRef* ref) const { av_buffer_unref(&ref); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using OutputFormatContextPtr =
    std::unique_ptr<AVFormatContext, OutputFormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using BufferRefPtr = std::unique_ptr<AVBufferRef, BufferRefDeleter>;
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextDeleter>;

// An option dictionary; FFmpeg's calls take the address of `entries`.
struct Dictionary {
  Dictionary() = default;
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  ~Dictionary() { av_dict_free(&entries); }
  AVDictionary* entries = nullptr;
};

// Allocation helpers that throw std::bad_alloc instead of returning null.
inline FramePtr makeFrame() {
  FramePtr frame(av_frame_alloc());
  if (!frame) throw std::bad_alloc();
  return frame;
}

inline PacketPtr makePacket() {
  PacketPtr packet(av_packet_alloc());
  if (!packet) throw std::bad_alloc();
  return packet;
}

// An I/O context that reads through callbacks into a buffer of bufferSize
// bytes; null when out of memory.
inline IoContextPtr makeReadingIo(int bufferSize, void* opaque,
                                  int (*read)(void*, std::uint8_t*, int),
                                  std::int64_t (*seek)(void*, std::int64_t,
                                                       int)) {
  auto* buffer = static_cast<unsigned char*>(
      av_malloc(static_cast<std::size_t>(bufferSize)));
  if (buffer == nullptr) return nullptr;
  IoContextPtr io(
      avio_alloc_context(buffer, bufferSize, 0, opaque, read, nullptr, seek));
  if (!io) av_free(buffer);
  return io;
}

// One option dictionary per stream, as avformat_find_stream_info takes
// them; FFmpeg's calls take entries.data().
struct DictionaryArray {
  explicit DictionaryArray(std::size_t count) : entries(count, nullptr) {}
  DictionaryArray(const DictionaryArray&) = delete;
  DictionaryArray& operator=(const DictionaryArray&) = delete;
  ~DictionaryArray() {
    for (AVDictionary*& entry : entries) av_dict_free(&entry);
  }
  std::vector<AVDictionary*> entries;
};

}  // namespace zedx::av
