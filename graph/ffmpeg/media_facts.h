// What the container states about the file: frame rate, lengths and the
// audio stream's description. Only exact lengths are kept; an unknown one is
// empty, never a guess.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "demuxer.h"
#include "zedx/media_info.h"
#include "zedx_av/av_ptr.h"

namespace zedx::av {

struct MediaFacts {
  int videoStream = -1;
  int audioStream = -1;  // -1: none
  // Positive and sane, whatever the container said.
  AVRational frameRate{25, 1};
  // True when the container numbers video frames by time (AVI): frame n is
  // the frame at n / rate, and an index entry without data repeats the
  // previous picture.
  bool framesByTime = false;
  // True when the video runs at a constant rate (MPEG program streams), so
  // that a jump of its time stamps far forward is a restart, not a pause.
  bool constantRate = false;
  std::optional<double> seconds;
  // Known before any scan (AVI: its entries as the data holds them), or
  // empty.
  std::optional<std::int64_t> frames;
  std::optional<std::int64_t> samples;
  std::optional<DXMediaInfo> audio;
  std::string videoFormatName;
};

// demuxer is open and videoStream is its chosen video stream; a demux-only
// pass over its file (path names it for FFmpeg) measures lengths that
// FFmpeg only estimated from the bit rate. entries and entryRate: an AVI
// stream's frames as its reader found them, and the rate they are shown
// at (empty when the file could not be read so).
MediaFacts describeMedia(const Demuxer& demuxer, int videoStream,
                         const std::string& path,
                         const std::optional<std::int64_t>& entries = {},
                         const std::optional<AVRational>& entryRate = {});

// A person's name for an audio format ("PCM", "MP2", "WMA", ...).
std::string audioFormatName(AVCodecID codec);

// Bits per audio sample as reported: the coded depth for PCM, 16 for
// compressed formats (what their decoders deliver as integer samples).
int audioBitDepth(const AVCodecParameters& codec);

}  // namespace zedx::av
