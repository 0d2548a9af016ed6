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

bool dataContradictsEnd(const std::string& path, int videoStreamId,
                        double /*statedEnd*/) {
  Demuxer demuxer(nullptr, nullptr);
  if (FAILED(demuxer.open(path, false))) return false;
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

  return false;
}

}  // namespace zedx::av
