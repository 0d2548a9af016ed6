// The video packets of a file as FFmpeg's demuxer hands them out: the reader
// of ASF and WMV, and of any container without a reader of its own. The
// scan reads every packet in order with a demuxer of its own; reads for
// decoding go through a second one. A packet is known by its record (byte
// position, size, a fingerprint of its data, stated pts) and by the records
// of the (up to 3) packets before it, so that a packet the file holds twice
// (a data packet repeated) is still found in its own place. A read that
// does not follow the last one seeks by time, reads on until the packets
// line up with the scan's records, steps further back where the demuxer
// lands too late and reads from the start as the last resort; a packet
// that is not the one asked for is never handed out.
//
// Threads: as PacketReader.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "demuxer.h"
#include "packet_reader.h"
#include "platform/hresult.h"
#include "regular_file.h"

namespace zedx::av {

// CodedPicture::check of a packet's data: a 64-bit multiply-xor hash over
// 8-byte words.
std::uint64_t packetFingerprint(const std::uint8_t* data, std::size_t size);

class DemuxerReader : public PacketReader {
 public:
  // path only names the file for FFmpeg. stream: the video stream's index in
  // FFmpeg's list of the file's streams. stop may be null; it must outlive
  // the reader.
  DemuxerReader(std::shared_ptr<RegularFile> file, std::string path, int stream,
                const std::atomic<bool>* stop);
  ~DemuxerReader() override;
  DemuxerReader(const DemuxerReader&) = delete;
  DemuxerReader& operator=(const DemuxerReader&) = delete;

  // Opens both demuxers over the file: S_OK; the demuxer's error; or
  // ZEDX_E_NO_VIDEO_STREAM when stream is not a video stream. Nothing else
  // works before it succeeds.
  HRESULT open();

  AVRational timeBase() const override;
  // Empty for ASF, whose frames carry their own times; AVI's stated rate;
  // elsewhere the rate FFmpeg found, when it found one.
  std::optional<AVRational> frameRate() const override;
  // headBytes is ignored: every picture comes with all of its data.
  Step scan(std::size_t limit, std::size_t headBytes,
            const Found& found) override;
  Step read(const std::vector<CodedPicture>& pictures, std::int64_t number,
            bool fresh, AVPacket* packet) override;

 private:
  enum class Follow { Found, Lost, Interrupted };

  std::unique_ptr<Demuxer> openDemuxer() const;
  Step seekTo(std::unique_ptr<Demuxer>& demuxer,
              const std::vector<CodedPicture>& pictures, std::int64_t number,
              AVPacket* packet);
  Follow follow(Demuxer& demuxer, const std::vector<CodedPicture>& pictures,
                std::int64_t number, AVPacket* packet);
  Step readFromStart(std::unique_ptr<Demuxer>& demuxer,
                     const std::vector<CodedPicture>& pictures,
                     std::int64_t number, AVPacket* packet);
  // The next packet of the video stream; EndOfFile or Interrupted as the
  // demuxer says, Interrupted also when the stop flag is set between two
  // packets (the demuxer's place then still known).
  Demuxer::Read nextVideo(Demuxer& demuxer, AVPacket* packet,
                          bool& placeKnown) const;
  bool stopped() const;

  std::shared_ptr<RegularFile> file;
  const std::string path;
  const int stream;
  const std::atomic<bool>* stop;
  bool asf = false;

  std::unique_ptr<Demuxer> scanning;
  // What the scan listed, as it listed it: where the scan goes on from when
  // its demuxer lost its place.
  std::vector<CodedPicture> listed;
  bool scanPlaceKnown = true;
  bool scanEnded = false;
  PacketPtr scanPacket;

  std::unique_ptr<Demuxer> decoding;
  // The picture the decoding demuxer read last, when it reads on from there.
  std::int64_t lastRead = -1;
  bool readPlaceKnown = false;
};

}  // namespace zedx::av
