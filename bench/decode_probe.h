// Counts the video frames FFmpeg's decoders hand out in this process, whoever
// asks for them: the baseline on the benchmark's thread or the plug-in's graph
// on its streaming thread. That is how the benchmark checks, from outside the
// plug-in, how far back a random read started decoding.
//
// It works by defining avcodec_receive_frame (the two seek calls, and
// avcodec_open2 for the thread count below) in the executable, which exports
// them, so that every library loaded later binds to these definitions; each
// forwards to FFmpeg's own. When the dynamic linker did not route the plug-in's
// calls here, the counts stay at zero for it; callers treat "no frame seen" as
// "probe not available".
#pragma once

#include <cstdint>

namespace qfbench::probe {

struct Counts {
  std::int64_t framesOut = 0;        // video frames returned by any decoder
  std::int64_t framesUpToLimit = 0;  // of those, with a time stamp <= limit
  std::int64_t seeks = 0;            // av_seek_frame + avformat_seek_file calls
};

// Zeroes the counts and sets the limit, a time stamp in the video stream's
// time base. Call only while no decoder is running (the readers are idle).
void reset(std::int64_t limit);
// The counts since the last reset. Call only while the readers are idle.
Counts read();

// From now on every video decoder opened in this process takes FFmpeg's own
// thread count (thread_count 0: one per CPU of the affinity mask, plus
// one), whatever its user asked for: OpenCV sets the count of all the
// machine's CPUs, the plug-in, the baseline and the ffmpeg program leave it
// to FFmpeg. Call before the reader is opened.
void leaveDecoderThreadsToFfmpeg();

}  // namespace qfbench::probe
