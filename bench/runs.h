// One run of each job with each reader: the plug-in through its host
// interface, the baseline directly. The figures repeat these and take
// medians; the memory figure runs them in child processes.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/baseline_reader.h"
#include "bench/plugin_host.h"
#include "bench/samples.h"

namespace qfbench {

// Frames per readFrames call in the sequential job, as a host reads a file.
inline constexpr std::int64_t kChunkFrames = 32;

// Bytes of the caller's buffer for one chunk of the sample's frames.
std::size_t chunkBytes(const BenchSample& sample);
// One planar RGB frame of the sample.
std::size_t frameBytes(const BenchSample& sample);
// Counts the frames in [first, first + count) at frames whose stamp is not
// theirs.
std::int64_t wrongFramesIn(const BenchSample& sample,
                           const std::uint8_t* frames, std::int64_t first,
                           std::int64_t count);

struct SequentialRun {
  double seconds = 0.0;  // open, every chunk, close
  std::int64_t frames = 0;
  std::int64_t wrongFrames = 0;  // frames whose stamped index is not theirs
};

// The whole file, chunk after chunk, into buffer (resized to chunkBytes).
SequentialRun readAllWithPlugin(PluginHost& host, const BenchSample& sample,
                                std::vector<std::uint8_t>& buffer);
SequentialRun readAllWithBaseline(const BenchSample& sample,
                                  ConvertPath convert,
                                  std::vector<std::uint8_t>& buffer);

struct RandomRun {
  std::vector<double> seconds;  // one entry per read
  std::int64_t wrongFrames = 0;
  // Reads that decoded more frames up to their target than there are from
  // the key frame before the target (frames decoded after the target, still
  // in flight when the read ended, do not count).
  std::int64_t readsOverBound = 0;
  std::int64_t framesDecodedUpToTargets = 0;
  std::int64_t framesDecoded = 0;  // 0 when the probe saw none of them
  std::int64_t seeks = 0;
};

// Fixed pseudo-random frame numbers in [0, frames), the same for every
// reader and repetition.
std::vector<std::int64_t> randomTargets(std::int64_t frames, int count,
                                        std::uint64_t seed);

// One-frame reads at targets on a fresh reader. A time-positioned file is
// counted first; neither opening nor counting is timed.
RandomRun readRandomWithPlugin(PluginHost& host, const BenchSample& sample,
                               const StreamIndex& index,
                               const std::vector<std::int64_t>& targets,
                               std::vector<std::uint8_t>& buffer);
RandomRun readRandomWithBaseline(const BenchSample& sample, ConvertPath convert,
                                 const std::vector<std::int64_t>& targets,
                                 std::vector<std::uint8_t>& buffer);

struct CountRun {
  double seconds = 0.0;  // open and count (or decode everything)
  std::int64_t frames = 0;
};

CountRun countWithPlugin(PluginHost& host, const BenchSample& sample);
// Demux and decode alone: what counting cannot go below.
CountRun decodeWithBaseline(const BenchSample& sample);

}  // namespace qfbench
