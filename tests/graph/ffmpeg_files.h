// Media files made at test time as users make them: by the ffmpeg program
// at its defaults and common settings, and FFmpeg's own sequential demux of
// them, the oracle the packet readers are held to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/no_dangling.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace qf_test::graph {

// Runs `ffmpeg -nostdin -y -loglevel error ARGUMENTS... OUTPUT`. Throws
// std::runtime_error with ffmpeg's complaint when it fails.
void runFfmpeg(const std::vector<std::string>& arguments,
               const std::string& output);

// The file scratchPath(name), written on the first request in this process
// by `ffmpeg -nostdin -y -loglevel error ARGUMENTS... PATH`. Throws
// std::runtime_error with ffmpeg's complaint when it fails.
QF_NO_DANGLING const std::string& ffmpegFile(
    const std::string& name, const std::vector<std::string>& arguments);

// Whether this ffmpeg program has the encoder of that name.
bool ffmpegHasEncoder(const std::string& name);

struct DemuxedPacket {
  std::string data;
  std::int64_t pos = -1;
  std::int64_t pts = 0;
  std::int64_t dts = 0;
  bool key = false;
};

struct Demuxed {
  int stream = -1;  // the best video stream
  std::int64_t statedFrames = 0;
  std::vector<DemuxedPacket> packets;  // of that stream, in order
};

// What FFmpeg's demuxer reads from path, front to back.
Demuxed demuxVideo(const std::string& path);

// A decoded picture's planes (their visible bytes), hashed: equal pictures
// hash alike whatever their buffers' padding.
std::uint64_t hashPlanes(const AVFrame& frame);

}  // namespace qf_test::graph
