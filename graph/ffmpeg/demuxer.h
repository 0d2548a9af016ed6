// One opened media file: the format context and packet reading. Only the
// named file is read, and only when it is a regular file in a claimed format
// (AVI, MPEG program and elementary streams, ASF): FFmpeg reads it through
// the demuxer's own descriptor and can open nothing else, so a playlist of
// another format (HLS, ffconcat) never reaches the files it names.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/hresult.h"
#include "regular_file.h"
#include "work_counters.h"
#include "zedx_av/av_ptr.h"

namespace zedx::av {

class Demuxer {
 public:
  enum class Read { Packet, EndOfFile, Interrupted };

  // interrupt (may be null) is polled by FFmpeg during I/O: once it reads
  // true, a read or seek that has been going on for longer than a short
  // grace period is abandoned (a read of a local file finishes well within
  // it, so a stop between two packets does not cut one in half). counters
  // (may be null) count packets and seeks. Both must outlive the demuxer,
  // which must not move once open.
  Demuxer(const std::atomic<bool>* interrupt, WorkCounters* counters,
          std::chrono::milliseconds grace = kDefaultGrace);

  // A read of a local file takes far less; a stop waits at most about this.
  static constexpr std::chrono::milliseconds kDefaultGrace{100};

  // Opens path, a local file, and reads its stream information.
  // VFW_E_NOT_FOUND when it does not exist, ZEDX_E_NOT_REGULAR_FILE for a
  // folder, pipe or device, ZEDX_E_NOT_MEDIA_FILE when no demuxer recognises
  // it, ZEDX_E_UNSUPPORTED_FORMAT when it is of a format not claimed,
  // ZEDX_E_PICTURE_TOO_LARGE when a video stream's pictures exceed the
  // limit (picture_limits.h), ZEDX_E_READ_FAILED for other read errors.
  // probeStreams false reads only what the container's header says.
  HRESULT open(const std::string& path, bool probeStreams = true);
  // The same over a file opened before (shared with the graph's other
  // readers of it): nothing is opened by name, so the demuxer reads the very
  // file the graph rendered, whatever has happened to its name since. path
  // only names it for FFmpeg.
  HRESULT open(std::shared_ptr<RegularFile> opened, const std::string& path,
               bool probeStreams = true);
  // The open file, for the graph's other readers of it.
  const std::shared_ptr<RegularFile>& file() const { return source; }

  AVFormatContext* context() const { return format.get(); }
  AVStream* stream(int index) const { return format->streams[index]; }

  // Reads the next packet of any stream into packet (unreferenced first). A
  // read error past recovery is reported as the end of the file: damage ends
  // the stream. After Interrupted the position is unknown (see seek).
  Read read(AVPacket* packet);

  // Seeks stream to the key frame at or before ts (its time base), or with
  // anyPacket to the packet at or before ts whether key or not, and clears
  // any earlier end-of-file or interrupted state. False when the demuxer
  // cannot seek there.
  bool seek(int stream, std::int64_t ts, bool anyPacket = false);
  // Seeks to a byte position, that of a packet read earlier (the demuxer
  // then reads on from there); false when the container cannot.
  bool seekToByte(std::int64_t pos);

  bool wasInterrupted() const { return interrupted; }

 private:
  void prepareSeek();
  static int interruptCallback(void* opaque);
  static int readFile(void* opaque, std::uint8_t* buffer, int size);
  static std::int64_t seekFile(void* opaque, std::int64_t offset, int whence);
  bool interruptRequested() const;
  bool blockedTooLong() const;
  HRESULT openFormat(const std::string& path, bool probeStreams);

  const std::atomic<bool>* interrupt;
  WorkCounters* counters;
  std::chrono::milliseconds grace;
  // Declared in the order they are built: the format context reads through
  // io, which reads file.
  std::shared_ptr<RegularFile> source;
  // This demuxer's own place in the file: it reads with readAt, so that
  // several readers of one open file do not move each other.
  std::int64_t position = 0;
  IoContextPtr io;
  FormatContextPtr format;
  bool interrupted = false;
  // When the current read or seek began; used on the reading thread only.
  std::chrono::steady_clock::time_point operationStart;
};

}  // namespace zedx::av
