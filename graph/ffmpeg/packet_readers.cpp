#include "packet_readers.h"

#include "memory_reader.h"

namespace zedx::av {

StreamReading openStreamReading(const Demuxer& demuxer, int stream,
                                const std::string& path,
                                const MediaFacts& facts,
                                const std::atomic<bool>* stop) {
  StreamReading reading;
  const AVStream& video = *demuxer.stream(stream);
  reading.index.rule = video.codecpar->codec_id == AV_CODEC_ID_H264 ||
                               video.codecpar->codec_id == AV_CODEC_ID_HEVC
                           ? PictureOrder::Rule::PictureOrderCount
                           : PictureOrder::Rule::Anchors;
  reading.index.slots = facts.framesByTime;
  if (facts.framesByTime || facts.constantRate) {
    reading.index.frameRate = facts.frameRate;
  }
  reading.index.nominalRate = facts.frameRate;
  auto own = std::make_unique<Demuxer>(stop, nullptr);
  if (FAILED(own->open(demuxer.file(), path))) return reading;
  reading.reader = std::make_unique<MemoryReader>(std::move(own), stream,
                                                  reading.index.frameRate);
  return reading;
}

}  // namespace zedx::av
