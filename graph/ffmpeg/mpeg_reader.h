// The packet reader of MPEG-1/2 video in program streams (MPEG-1 system
// streams, MPEG-2 program streams: VCD, DVD, VOB) and in elementary streams.
// FFmpeg's demuxers only open and describe such a file; this reader walks
// its packets itself, through the shared open file, and splits the video
// elementary stream into access units (mpeg_access_units.h): one picture
// each, the packet FFmpeg's parser would give the decoder for it.
//
// Records: pos is the PES packet in which the unit's first byte lies
// (program stream) or that byte itself (elementary stream), offset the bytes
// of that packet's payload before it; pts is what a PES packet states for
// the first picture whose start code begins in it (MPEG's rule), so a unit
// whose picture begins in a packet with a time stamp carries it and no
// other does; check fingerprints the unit's first bytes and size; key is
// left to the picture parser. Reads go straight to a record's place.
//
// Threads: as PacketReader.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "file_window.h"
#include "mpeg_access_units.h"
#include "mpeg_program_stream.h"
#include "packet_reader.h"
#include "regular_file.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace zedx::av {

class MpegReader final : public PacketReader,
                         private AccessUnitSplitter::Listener {
 public:
  enum class Layout {
    // Packs of PES packets: FFmpeg's "mpeg" demuxer.
    ProgramStream,
    // The video elementary stream alone: FFmpeg's "mpegvideo" demuxer.
    ElementaryStream,
  };

  // streamId: the video stream's PES stream id, 0xE0 to 0xEF, or as FFmpeg's
  // mpeg demuxer gives it in AVStream::id (0x1E0 to 0x1EF); unused for an
  // elementary stream. stop (may be null) interrupts long scans and reads.
  // Reads the stream's first sequence header for frameRate().
  MpegReader(std::shared_ptr<RegularFile> file, Layout layout, int streamId,
             const std::atomic<bool>* stop);
  ~MpegReader();

  // The reader for stream of a file FFmpeg opened, when its demuxer is
  // "mpeg" or "mpegvideo" and the stream MPEG-1 or MPEG-2 video; else null.
  static std::unique_ptr<MpegReader> forStream(
      std::shared_ptr<RegularFile> file, const AVFormatContext& format,
      const AVStream& stream, const std::atomic<bool>* stop);

  AVRational timeBase() const override { return {1, 90000}; }
  // From the stream's first sequence header; empty when none was found
  // near the start (until the scan finds one) or its code is not a rate.
  std::optional<AVRational> frameRate() const override;

  Step scan(std::size_t limit, std::size_t headBytes,
            const Found& found) override;
  Step read(const std::vector<CodedPicture>& pictures, std::int64_t number,
            bool fresh, AVPacket* packet) override;
  // More than one set of headers was found so far.
  bool headersVary() const override { return headers.size() > 1; }
  bool headersInPackets() const override { return true; }
  bool unitsArePictures() const override { return true; }
  bool headersChangeAt(std::int64_t number) const override;

  // The headers prepended to picture `number` by a fresh read that needs
  // them (the sequence header in force and its extensions); empty before
  // the stream's first sequence header. The reference stays valid as long as
  // the reader.
  const std::vector<std::uint8_t>& headersFor(std::int64_t number) const;

 private:
  struct Segment;
  struct Listed;
  struct ReadCursor;

  // AccessUnitSplitter::Listener
  void pictureStarts(std::int64_t at) override;
  void unitEnds(const AccessUnitSplitter::Unit& unit,
                std::vector<std::uint8_t>& head) override;
  void headersChange(const std::vector<std::uint8_t>& headers) override;

  bool stopRequested() const;
  Step advance();
  Segment* segmentAt(std::int64_t at);
  void probeFrameRate();
  Step readUnit(const CodedPicture& picture, std::int64_t number,
                std::uint8_t* out);
  Step collect(std::uint8_t* out, std::size_t size);

  std::shared_ptr<RegularFile> file;
  Layout layout;
  std::uint8_t videoId;
  const std::atomic<bool>* stop;
  std::optional<AVRational> rate;

  // The scan: its own window and walk, the splitter, the last video
  // payloads fed (those the splitter's next events may name), where the
  // unit in progress began, units ended but not yet handed out.
  FileWindow scanWindow;
  ProgramStreamWalker scanWalk;
  AccessUnitSplitter splitter;
  std::int64_t esPosition = 0;  // elementary stream: the next byte to feed
  std::deque<Segment> segments;
  std::int64_t unitPacket = 0;
  std::int64_t unitOffset = 0;
  // The unit in progress begins with the next payload fed.
  bool unitAtNextPayload = true;
  std::deque<Listed> ready;
  std::vector<std::vector<std::uint8_t>> spareBuffers;
  std::int64_t listedCount = 0;
  bool unitPtsDecided = false;
  std::int64_t unitPts = AV_NOPTS_VALUE;
  bool truncated = false;
  bool scanEnded = false;
  bool scanFailed = false;

  // Distinct headers in force, each from the first picture it applies to.
  struct Headers {
    std::int64_t first;
    std::vector<std::uint8_t> bytes;
  };
  std::deque<Headers> headers;

  // Reads: their own window and walk, and where the last read stopped.
  FileWindow readWindow;
  ProgramStreamWalker readWalk;
  std::unique_ptr<ReadCursor> cursor;
};

// A fingerprint of a unit's data: its size and first bytes; never 0.
std::uint64_t mpegUnitCheck(const std::uint8_t* data, std::size_t size);

}  // namespace zedx::av
