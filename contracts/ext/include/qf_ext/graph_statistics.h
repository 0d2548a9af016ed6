// Counters of a graph's work, for tests and benchmarks: a function of our
// own graphs on FFmpeg and DirectShow, not of the host's wrapper, which has
// none. The plug-in never calls it.
#pragma once

#include <cstdint>

namespace zedx {
class FileCaptureGraph;
}  // namespace zedx

namespace qf_ext {

struct GraphStatistics {
  std::int64_t packetsRead = 0;
  std::int64_t framesDecoded = 0;
  std::int64_t framesDelivered = 0;
  std::int64_t framesConverted = 0;
  std::int64_t demuxerSeeks = 0;
};

// Since the graph's construction; any time on the host thread, and on the
// streaming thread inside the callback.
GraphStatistics graphStatistics(const zedx::FileCaptureGraph& graph);

}  // namespace qf_ext
