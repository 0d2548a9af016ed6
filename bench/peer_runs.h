// One run of each job by each peer on a peer file: the libraries in this
// process (the plug-in, OpenCV, the baseline), the programs as whole
// processes. Every picture a library delivers is judged (FrameJudge) outside
// the timed part; the programs' output is not looked at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/baseline_reader.h"
#include "bench/frame_judge.h"
#include "bench/opencv_peer.h"
#include "bench/peer_files.h"
#include "bench/plugin_host.h"

namespace qfbench {

struct PeerRun {
  double seconds = 0.0;     // open, every frame, close
  double cpuSeconds = 0.0;  // the same span, every thread of the process
  std::int64_t frames = 0;
  std::int64_t wrong = 0;  // frames the judge did not take for theirs
};

// Whole files into buffer, one frame after another: sized for the judge's
// frames and touched before the clock starts, so that no reader pays for
// the caller's memory, and judged after the reader is closed, so that no
// reader decodes on meanwhile. The plug-in reads 32-frame chunks; OpenCV
// reads frame after frame, with Output::Bgr into a Mat over the buffer and
// with Output::Planes split into it; the baseline decodes 32 frames a
// call. Meant for a fresh process each, so that each run pays its own
// first touches of its readers' memory.
PeerRun sequentialWithPlugin(PluginHost& host, const PeerFile& file,
                             const FrameJudge& judge,
                             std::vector<std::uint8_t>& buffer);
PeerRun sequentialWithOpenCv(const PeerFile& file, OpenCvPeer::Output output,
                             const FrameJudge& judge,
                             std::vector<std::uint8_t>& buffer);
PeerRun sequentialWithBaseline(const PeerFile& file, ConvertPath convert,
                               const FrameJudge& judge,
                               std::vector<std::uint8_t>& buffer);

struct RandomPeerRun {
  double openSeconds = 0.0;   // opening (and the baseline's demux pass)
  double countSeconds = 0.0;  // the count before the reads, when asked for
  std::vector<double> readSeconds;
  std::int64_t right = 0;
  // From the decode probe, for the plug-in: reads that decoded from before
  // the key frame their target needs, and frames decoded up to targets.
  std::int64_t readsOverBound = 0;
  std::int64_t framesUpToTargets = 0;
  std::int64_t framesDecoded = 0;  // 0 when the probe saw none
};

// Single-frame reads at targets on one reader. index (from a demux pass)
// gives the decode probe each target's time stamp and key frame.
RandomPeerRun randomWithPlugin(PluginHost& host, const PeerFile& file,
                               const FrameJudge& judge,
                               const StreamIndex& index,
                               const std::vector<std::int64_t>& targets,
                               bool countFirst);
RandomPeerRun randomWithOpenCv(const PeerFile& file, const FrameJudge& judge,
                               const std::vector<std::int64_t>& targets);
RandomPeerRun randomWithBaseline(const PeerFile& file, ConvertPath convert,
                                 const FrameJudge& judge,
                                 const std::vector<std::int64_t>& targets);

}  // namespace qfbench
