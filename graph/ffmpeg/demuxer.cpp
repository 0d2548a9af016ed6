#include "demuxer.h"

#include <cerrno>
#include <cstring>

#include "zedx/status.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace zedx::av {
namespace {

// Demuxers that take any file with a matching extension, whatever it holds;
// a file they would open is not a media file.
bool acceptsAnything(const AVInputFormat* format) {
  return std::strcmp(format->name, "tty") == 0;
}

// EAGAIN from a local file is transient; a bounded number of retries keeps
// a broken file from spinning.
constexpr int kReadRetries = 64;

}  // namespace

Demuxer::Demuxer(const std::atomic<bool>* interrupt, WorkCounters* counters,
                 std::chrono::milliseconds grace)
    : interrupt(interrupt), counters(counters), grace(grace) {}

int Demuxer::interruptCallback(void* opaque) {
  return static_cast<const Demuxer*>(opaque)->blockedTooLong() ? 1 : 0;
}

bool Demuxer::blockedTooLong() const {
  return interruptRequested() &&
         std::chrono::steady_clock::now() - operationStart >= grace;
}

bool Demuxer::interruptRequested() const {
  return interrupt != nullptr && interrupt->load(std::memory_order_relaxed);
}

HRESULT Demuxer::open(const std::string& path, bool probeStreams) {
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return E_OUTOFMEMORY;
  raw->interrupt_callback.callback = &Demuxer::interruptCallback;
  raw->interrupt_callback.opaque = this;
  operationStart = std::chrono::steady_clock::now();
  Dictionary options;
  av_dict_set(&options.entries, "protocol_whitelist", "file", 0);
  // The explicit protocol keeps a name with a colon from being read as a URL.
  std::string url = "file:" + path;
  int error = avformat_open_input(&raw, url.c_str(), nullptr, &options.entries);
  if (error < 0) {
    // avformat_open_input has freed raw.
    if (error == AVERROR(ENOENT)) return VFW_E_NOT_FOUND;
    if (error == AVERROR(EACCES) || error == AVERROR(EIO)) {
      return ZEDX_E_READ_FAILED;
    }
    return ZEDX_E_NOT_MEDIA_FILE;
  }
  format.reset(raw);
  if (acceptsAnything(format->iformat)) {
    format.reset();
    return ZEDX_E_NOT_MEDIA_FILE;
  }
  if (probeStreams && avformat_find_stream_info(format.get(), nullptr) < 0) {
    format.reset();
    return ZEDX_E_NOT_MEDIA_FILE;
  }
  return S_OK;
}

Demuxer::Read Demuxer::read(AVPacket* packet) {
  av_packet_unref(packet);
  operationStart = std::chrono::steady_clock::now();
  for (int attempt = 0; attempt < kReadRetries; ++attempt) {
    int error = av_read_frame(format.get(), packet);
    if (error >= 0 && format->pb != nullptr &&
        format->pb->error == AVERROR_EXIT) {
      // An interrupt inside the read: the demuxer may still hand out a
      // packet, but its data or the position after it cannot be trusted.
      av_packet_unref(packet);
      interrupted = true;
      return Read::Interrupted;
    }
    if (error >= 0) {
      if (counters != nullptr) bump(counters->packetsRead);
      return Read::Packet;
    }
    // The demuxer may pass the interrupt on as another error; the I/O
    // context remembers it.
    if (error == AVERROR_EXIT ||
        (format->pb != nullptr && format->pb->error == AVERROR_EXIT)) {
      interrupted = true;
      return Read::Interrupted;
    }
    if (error != AVERROR(EAGAIN)) break;
  }
  return Read::EndOfFile;
}

void Demuxer::prepareSeek() {
  if (counters != nullptr) bump(counters->demuxerSeeks);
  // An interrupted read leaves the I/O context flagged; a seek repositions
  // it, so the flags no longer apply.
  if (format->pb != nullptr) {
    format->pb->error = 0;
    format->pb->eof_reached = 0;
  }
  interrupted = false;
  operationStart = std::chrono::steady_clock::now();
}

bool Demuxer::seek(int stream, std::int64_t ts) {
  prepareSeek();
  return av_seek_frame(format.get(), stream, ts, AVSEEK_FLAG_BACKWARD) >= 0;
}

bool Demuxer::seekToByte(std::int64_t pos) {
  prepareSeek();
  return pos >= 0 &&
         av_seek_frame(format.get(), -1, pos, AVSEEK_FLAG_BYTE) >= 0;
}

}  // namespace zedx::av
