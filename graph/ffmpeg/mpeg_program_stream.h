// A walk through an MPEG program stream (an MPEG-1 system stream or an
// MPEG-2 program stream), packet by packet, the way FFmpeg's demuxer walks
// one: from where a packet ends it looks for the next start code. Pack
// headers, system headers, end codes and codes that start no packet are
// stepped over by their four bytes (what follows is found by the search
// again, whatever the pack header's form or stuffing); padding, private
// stream 2 and stream maps by their length; the PES packets of audio, video,
// private stream 1 and extended streams by their length once their header
// (MPEG-1 or MPEG-2 form) has been read. A header that does not read sends
// the search on from inside it. So damage costs only the packets it touches,
// and each step depends on nothing but where it starts: a walk begun at any
// packet an earlier walk passed goes through the same packets after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_window.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace zedx::av {

struct ProgramStreamStep {
  enum class Kind {
    // A PES packet of the video stream.
    Video,
    // Anything else, stepped over; or one window's worth of search.
    Other,
    // The end of the file.
    End,
    // The file could not be read.
    Failed,
  };
  Kind kind = Kind::Other;
  // Video: the packet's position, where its payload begins and how many of
  // the payload's bytes the file holds (the window holds them all), and the
  // presentation time stamp its header states.
  std::int64_t packet = 0;
  std::int64_t payload = 0;
  std::int32_t payloadSize = 0;
  std::int64_t pts = AV_NOPTS_VALUE;
  // The file ends inside this packet (Video) or inside the packet that
  // would have come next (End).
  bool truncated = false;
};

class ProgramStreamWalker {
 public:
  // The longest packet: a start code, a length and 65535 bytes.
  static constexpr std::size_t kLargestPacket = 6 + 0xFFFF;

  // videoId: the video stream's stream id, 0xE0 to 0xEF. The window must
  // hold at least kLargestPacket bytes.
  ProgramStreamWalker(FileWindow& window, std::uint8_t videoId);

  void moveTo(std::int64_t pos) { here = pos; }
  std::int64_t position() const { return here; }

  // One packet, or a window's worth of search for the next start code.
  ProgramStreamStep next();

 private:
  ProgramStreamStep endOfFile(bool truncated);

  FileWindow& window;
  std::uint8_t videoId;
  std::int64_t here = 0;
};

}  // namespace zedx::av
