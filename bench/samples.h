// The files the figures run on, written once by the sample maker into a
// cache folder and reused from there.
#pragma once

#include <string>
#include <vector>

#include "tools/samples/sample_maker.h"

namespace qfbench {

struct BenchSample {
  SampleSpec spec;
  std::string path;
  std::string label;  // e.g. "AVI MPEG-4 1280x720 g12"

  // MPEG-1 and WMV files do not state their number of frames; their readers
  // position by time and count first.
  bool timePositioned() const { return spec.container != Container::Avi; }
  std::int64_t frames() const { return spec.frames; }
};

// Which files a figure uses; quick mode swaps in small, short ones.
class SampleSet {
 public:
  SampleSet(std::string folder, bool quick);

  // One file per container at each size: 30 seconds of 30 frames per second,
  // a key frame every 12 frames.
  std::vector<BenchSample> sequential() const;
  // Only the larger of the sequential sizes.
  std::vector<BenchSample> large() const;
  // One file per container at the smaller size, for each key-frame interval.
  std::vector<BenchSample> randomAccess() const;
  // The files of randomAccess() with the shorter key-frame interval: the
  // memory-growth run reads them 10 000 times at random.
  std::vector<BenchSample> growth() const;
  // The time-positioned files of sequential().
  std::vector<BenchSample> counting() const;
  // The smaller AVI file (its container states the frame count).
  BenchSample stated() const;

  // Writes the file unless it is already in the folder. Throws
  // std::runtime_error when the sample maker fails.
  void ensure(const BenchSample& sample) const;

 private:
  BenchSample make(Container container, int width, int height, int gop) const;

  std::string folder;
  bool quick;
};

}  // namespace qfbench
