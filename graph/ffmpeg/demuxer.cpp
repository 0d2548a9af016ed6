#include "demuxer.h"

#include <cerrno>

#include "picture_limits.h"
#include "zedx/status.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
}

namespace zedx::av {
namespace {

// The demuxers of the formats the wrapper claims; a file any other demuxer
// recognises is refused before that demuxer reads it.
constexpr const char* kClaimedFormats = "avi,mpeg,mpegvideo,asf";

bool claimed(const AVInputFormat* format) {
  return format != nullptr &&
         av_match_list(format->name, kClaimedFormats, ',') > 0;
}

// A demuxer that wants another file (a playlist's entry, a subtitle file)
// gets none.
int refuseOpen(AVFormatContext* /*context*/, AVIOContext** /*io*/,
               const char* /*url*/, int /*flags*/, AVDictionary** /*options*/) {
  return AVERROR(EPERM);
}

// What the file protocol would use.
constexpr int kIoBufferBytes = 32768;

// EAGAIN from a local file is transient; a bounded number of retries keeps
// a broken file from spinning.
constexpr int kReadRetries = 64;

// A stated picture size beyond the limit is refused before anything
// decodes one.
bool statesTooLargePictures(const AVFormatContext& format) {
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVCodecParameters& codec = *format.streams[i]->codecpar;
    if (codec.codec_type == AVMEDIA_TYPE_VIDEO &&
        pictureTooLarge(codec.width, codec.height)) {
      return true;
    }
  }
  return false;
}

}  // namespace

Demuxer::Demuxer(const std::atomic<bool>* interrupt, WorkCounters* counters,
                 std::chrono::milliseconds grace)
    : interrupt(interrupt), counters(counters), grace(grace) {}

int Demuxer::interruptCallback(void* opaque) {
  return static_cast<const Demuxer*>(opaque)->blockedTooLong() ? 1 : 0;
}

// FFmpeg's file protocol asks the interrupt callback before every read; so
// does this.
int Demuxer::readFile(void* opaque, std::uint8_t* buffer, int size) {
  auto* self = static_cast<Demuxer*>(opaque);
  if (self->blockedTooLong()) return AVERROR_EXIT;
  const std::int64_t count = self->source->readAt(
      self->position, buffer, static_cast<std::size_t>(size));
  if (count < 0) return AVERROR(errno);
  if (count == 0) return AVERROR_EOF;
  self->position += count;
  return static_cast<int>(count);
}

std::int64_t Demuxer::seekFile(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<Demuxer*>(opaque);
  if (whence & AVSEEK_SIZE) return self->source->size();
  std::int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = self->position;
      break;
    case SEEK_END:
      base = self->source->size();
      if (base < 0) return AVERROR(errno);
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0 && base + offset < 0) return AVERROR(EINVAL);
  self->position = base + offset;
  return self->position;
}

bool Demuxer::blockedTooLong() const {
  return interruptRequested() &&
         std::chrono::steady_clock::now() - operationStart >= grace;
}

bool Demuxer::interruptRequested() const {
  return interrupt != nullptr && interrupt->load(std::memory_order_relaxed);
}

HRESULT Demuxer::open(const std::string& path, bool probeStreams) {
  std::unique_ptr<RegularFile> opened;
  HRESULT status = RegularFile::open(path, opened);
  if (FAILED(status)) return status;
  return open(std::shared_ptr<RegularFile>(std::move(opened)), path,
              probeStreams);
}

HRESULT Demuxer::open(std::shared_ptr<RegularFile> opened,
                      const std::string& path, bool probeStreams) {
  source = std::move(opened);
  position = 0;
  HRESULT status =
      source ? openFormat(path, probeStreams) : HRESULT{VFW_E_NOT_FOUND};
  if (FAILED(status)) {
    format.reset();
    io.reset();
    source.reset();
  }
  return status;
}

HRESULT Demuxer::openFormat(const std::string& path, bool probeStreams) {
  io = makeReadingIo(kIoBufferBytes, this, &Demuxer::readFile,
                     &Demuxer::seekFile);
  if (!io) return E_OUTOFMEMORY;
  operationStart = std::chrono::steady_clock::now();
  // The probe reads at most a megabyte; the demuxer it names is used only
  // when it is one of the claimed ones.
  const AVInputFormat* detected = nullptr;
  if (av_probe_input_buffer2(io.get(), &detected, path.c_str(), nullptr, 0, 0) <
          0 ||
      detected == nullptr) {
    return io->error < 0 && io->error != AVERROR_EOF ? ZEDX_E_READ_FAILED
                                                     : ZEDX_E_NOT_MEDIA_FILE;
  }
  if (!claimed(detected)) return ZEDX_E_UNSUPPORTED_FORMAT;

  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return E_OUTOFMEMORY;
  raw->pb = io.get();
  raw->interrupt_callback.callback = &Demuxer::interruptCallback;
  raw->interrupt_callback.opaque = this;
  raw->io_open = &refuseOpen;
  Dictionary options;
  // Passed on to every context FFmpeg makes inside this one.
  av_dict_set(&options.entries, "protocol_whitelist", "file", 0);
  av_dict_set(&options.entries, "format_whitelist", kClaimedFormats, 0);
  int error =
      avformat_open_input(&raw, path.c_str(), detected, &options.entries);
  if (error < 0) {
    // avformat_open_input has freed raw, but not the I/O context.
    return error == AVERROR(EIO) ? ZEDX_E_READ_FAILED : ZEDX_E_NOT_MEDIA_FILE;
  }
  format.reset(raw);
  if (statesTooLargePictures(*format)) return ZEDX_E_PICTURE_TOO_LARGE;
  // Probing decodes a few frames: none larger than the limit.
  DictionaryArray streamOptions(format->nb_streams);
  for (AVDictionary*& entry : streamOptions.entries) {
    av_dict_set_int(&entry, "max_pixels", kMaxPicturePixels, 0);
  }
  if (probeStreams && avformat_find_stream_info(
                          format.get(), streamOptions.entries.data()) < 0) {
    return ZEDX_E_NOT_MEDIA_FILE;
  }
  if (statesTooLargePictures(*format)) return ZEDX_E_PICTURE_TOO_LARGE;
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

bool Demuxer::seek(int stream, std::int64_t ts, bool anyPacket) {
  prepareSeek();
  return av_seek_frame(
             format.get(), stream, ts,
             AVSEEK_FLAG_BACKWARD | (anyPacket ? AVSEEK_FLAG_ANY : 0)) >= 0;
}

bool Demuxer::seekToByte(std::int64_t pos) {
  prepareSeek();
  return pos >= 0 &&
         av_seek_frame(format.get(), -1, pos, AVSEEK_FLAG_BYTE) >= 0;
}

}  // namespace zedx::av
