/*
 * Chooses how a file's video packets are read and its frames timed: the AVI reader is tried first,
 * then the MPEG one, then the reader over FFmpeg's demuxer, and the first that accepts the stream
 * is returned. The codec's ordering rule and the nominal rate are set before the choice, the frame
 * rate by the branch taken. A rate left empty makes the index time frames by their stamps.
 */
#include "packet_readers.h"

#include <cstring>

#include "avi_reader.h"
#include "demuxer_reader.h"
#include "mpeg_reader.h"

namespace zedx::av {
namespace {

bool isFormat(const Demuxer& demuxer, const char* name) {
  return std::strcmp(demuxer.context()->iformat->name, name) == 0;
}

}  // namespace

StreamReading openStreamReading(const Demuxer& demuxer, int stream,
                                const std::string& path,
                                const std::atomic<bool>* stop) {
  StreamReading reading;
  const AVStream& video = *demuxer.stream(stream);
  reading.index.rule = video.codecpar->codec_id == AV_CODEC_ID_H264 ||
                               video.codecpar->codec_id == AV_CODEC_ID_HEVC
                           ? PictureOrder::Rule::PictureOrderCount
                           : PictureOrder::Rule::Anchors;
  if (video.avg_frame_rate.num > 0 && video.avg_frame_rate.den > 0) {
    reading.index.nominalRate = video.avg_frame_rate;
  }

  if (isFormat(demuxer, "avi")) {
    auto avi = std::make_unique<AviReader>(demuxer.file(), stream, stop);
    // Any step but Ready, Interrupted included, drops this reader and falls through to the ones
    // below.
    if (avi->open() == PacketReader::Step::Ready) {
      // AVI numbers frames by its entries, one per frame time.
      reading.index.slots = true;
      reading.index.frameRate = avi->frameRate();
      reading.frames = avi->entries() - avi->leadingEmptyEntries();
      reading.reader = std::move(avi);
      return reading;
    }
  }
  if (std::unique_ptr<MpegReader> mpeg = MpegReader::forStream(
          demuxer.file(), *demuxer.context(), video, stop)) {
    // MPEG numbers frames by their rate: its packets' stamps are too few,
    // and FFmpeg's guesses of the missing ones differ after a seek.
    reading.index.frameRate = mpeg->frameRate();
    // Without a sequence header's rate the average rate stands in, so frames are still numbered
    // rather than timed by stamps.
    if (!reading.index.frameRate && video.avg_frame_rate.num > 0 &&
        video.avg_frame_rate.den > 0) {
      reading.index.frameRate = video.avg_frame_rate;
    }
    reading.reader = std::move(mpeg);
    return reading;
  }
  auto any =
      std::make_unique<DemuxerReader>(demuxer.file(), path, stream, stop);
  // The reader is still null here, which is how the caller learns of the failure.
  if (FAILED(any->open())) return reading;
  reading.index.frameRate = any->frameRate();
  reading.reader = std::move(any);
  return reading;
}

}  // namespace zedx::av
