#include "time_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "demuxer.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace zedx::av {
namespace {

// Places looked at for a restart, evenly over the file.
constexpr int kProbes = 8;
// Packets read at a place before giving up on finding a video time stamp.
constexpr int kPacketsPerProbe = 256;
// How much of the file's end is read for its last time stamps.
constexpr std::int64_t kTailBytes = std::int64_t{1} << 20;
// The tail is read from this long before the stated end when the
// container is entered by time.
constexpr double kTailSeconds = 2.0;
// Streams end apart by up to a frame of audio or video; a stated end off by
// more than this is contradicted.
constexpr double kEndTolerance = 0.25;

// Demuxers that find their way from any byte position.
bool resyncsAnywhere(const AVInputFormat& format) {
  return std::strcmp(format.name, "mpeg") == 0 ||
         std::strcmp(format.name, "mpegvideo") == 0 ||
         std::strcmp(format.name, "mpegts") == 0;
}

double secondsOf(const AVFormatContext& context, const AVPacket& packet,
                 std::int64_t ts) {
  return static_cast<double>(ts) *
         av_q2d(context.streams[packet.stream_index]->time_base);
}

int videoIndex(const AVFormatContext& context, int id) {
  for (unsigned i = 0; i < context.nb_streams; ++i) {
    const AVStream& stream = *context.streams[i];
    if (stream.id == id && stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The decoding time stamp (seconds) of the first video packet from the
// demuxer's position, or NaN.
double firstVideoStamp(Demuxer& demuxer, int videoId, AVPacket* packet) {
  const AVFormatContext& context = *demuxer.context();
  for (int i = 0; i < kPacketsPerProbe; ++i) {
    if (demuxer.read(packet) != Demuxer::Read::Packet) break;
    const AVStream& stream = *context.streams[packet->stream_index];
    if (stream.id != videoId ||
        stream.codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
      continue;
    }
    const std::int64_t ts =
        packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (ts != AV_NOPTS_VALUE) return secondsOf(context, *packet, ts);
  }
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

bool dataContradictsEnd(const std::shared_ptr<RegularFile>& file,
                        const std::string& path, int videoStreamId,
                        double statedEnd) {
  Demuxer demuxer(nullptr, nullptr);
  if (FAILED(demuxer.open(file, path, false))) return false;
  const AVFormatContext& context = *demuxer.context();
  PacketPtr packet = makePacket();
  const bool byBytes = resyncsAnywhere(*context.iformat);
  const std::int64_t size = context.pb != nullptr ? avio_size(context.pb) : -1;

  if (byBytes && size > 0) {
    double previous = -std::numeric_limits<double>::infinity();
    for (int k = 0; k < kProbes; ++k) {
      if (!demuxer.seekToByte(size * k / kProbes)) break;
      const double stamp =
          firstVideoStamp(demuxer, videoStreamId, packet.get());
      if (std::isnan(stamp)) continue;
      if (stamp < previous) return true;
      previous = stamp;
    }
  }

  bool placed = false;
  if (byBytes && size > 0) {
    placed = demuxer.seekToByte(std::max<std::int64_t>(0, size - kTailBytes));
  } else {
    const int index = videoIndex(context, videoStreamId);
    if (index >= 0) {
      const AVRational base = context.streams[index]->time_base;
      const double from = std::max(0.0, statedEnd - kTailSeconds);
      const double units = from / av_q2d(base);
      if (units <
          static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2)) {
        placed = demuxer.seek(index, static_cast<std::int64_t>(units));
      }
      // A stated end far beyond the data: the seek lands at the last key
      // frame it knows, or fails; the data's end is then read from there
      // or from the start.
      if (!placed) placed = demuxer.seek(index, 0);
    }
  }
  if (!placed) return false;
  double end = -std::numeric_limits<double>::infinity();
  while (demuxer.read(packet.get()) == Demuxer::Read::Packet) {
    const std::int64_t ts =
        packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (ts == AV_NOPTS_VALUE) continue;
    end = std::max(end,
                   secondsOf(context, *packet,
                             ts + std::max<std::int64_t>(0, packet->duration)));
  }
  if (!std::isfinite(end)) return false;
  return std::abs(end - statedEnd) > kEndTolerance;
}

}  // namespace zedx::av
