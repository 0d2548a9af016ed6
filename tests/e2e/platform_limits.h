// What this system's DirectShow cannot do with a sample, shown by a probe
// of the graph beneath the plug-in: its DirectShow filter graph alone, with
// no reader and no numbering of ours. A test that needs what is missing
// skips with the probe's figures; where the probe shows no limit (always on
// Linux, and for a file DirectShow cannot play at all) the test runs and
// must pass. Only MPEG-1 system streams are probed: the other containers
// play whole under Wine as on Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "e2e_environment.h"

namespace qf_test::e2e {

struct PlatformLimit {
  // A play after a seek to the start delivered this many samples of the
  // file's frames, ending this long after the first, short of the length
  // DirectShow itself states for the file (a cut file states less).
  std::int64_t delivered = 0;
  std::int64_t frames = 0;
  double deliveredSeconds = 0.0;
  double statedSeconds = 0.0;
  bool stopsEarly = false;
  // The time of its first sample: DirectShow counts sample times from the
  // seek, so 0 where the splitter does.
  double firstTime = 0.0;
  bool timesNotFromTheSeek = false;
  // What was found, in words, with the figures.
  std::string description;
};

// Probed once per sample and process; for a cut copy, of its whole original.
#ifdef _WIN32
std::optional<PlatformLimit> platformLimit(const Sample& sample);
#else
inline std::optional<PlatformLimit> platformLimit(const Sample&) {
  return std::nullopt;
}
#endif

}  // namespace qf_test::e2e
