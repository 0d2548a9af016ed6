// What the MPEG reader's tests compare it with: files written by the ffmpeg
// program, FFmpeg's own packets of them (its demuxer and parser) and its
// own decode, and a decode of any list of packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "coded_picture.h"
#include "ffmpeg_files.h"
#include "mpeg_reader.h"
#include "packet_reader.h"
#include "packet_reader_checks.h"
#include "regular_file.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/rational.h>
}

namespace qf_test::graph {

// A file opened as the graph opens it: FFmpeg's demuxer describes it, the
// MPEG reader reads it through the one open file.
struct OpenedMpeg {
  std::shared_ptr<zedx::av::RegularFile> file;
  std::unique_ptr<zedx::av::MpegReader> reader;
  AVCodecID codec = AV_CODEC_ID_NONE;
  std::string demuxer;
  int streamId = 0;
  AVRational frameRate{0, 1};  // FFmpeg's avg_frame_rate (7.1's r_frame_rate is the field rate)
};
OpenedMpeg openMpeg(const std::string& path);

// FFmpeg's packets of the file's video stream: their bytes, time stamp and
// position (-1 where the time stamp is FFmpeg's guess, not the file's).
struct MpegPackets {
  std::vector<std::string> data;
  std::vector<std::int64_t> pts;
  std::vector<std::int64_t> pos;
};
MpegPackets demuxedPackets(const std::string& path);

// A picture's planes, hashed.
struct Decoded {
  std::vector<std::uint64_t> pictures;  // in the order the decoder returns
  std::vector<std::int64_t> sources;    // the packet each picture came of
};
// FFmpeg's demux and decode of the file's video stream.
Decoded decodeFile(const std::string& path);
// A decoder of codec given packets in order (never fed anything before).
Decoded decodePackets(AVCodecID codec, const std::vector<std::string>& packets);

// The picture_coding_type of the unit's first picture (1 I, 2 P, 3 B), 0
// when it holds no picture header.
int pictureType(const std::string& unit);

}  // namespace qf_test::graph
