// Frames at arbitrary positions, in the order asked, each read once.
#pragma once

#include <cstdint>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "src/arguments.h"
#include "src/video_reader.h"

namespace qfpython {

// A range of frames read with one call of the plug-in, and the entries of
// the batch it serves.
struct BatchRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::size_t begin = 0;  // entries [begin, end) of BatchPlan::entries
  std::size_t end = 0;
};

struct BatchEntry {
  std::int64_t frame = 0;
  std::size_t position = 0;  // in the batch as asked
};

// The indices sorted (equal ones in the order asked) and grouped: a frame
// joins the range before it when at most mergeGap - 1 frames lie between
// them and the range stays within maxFrames frames. Decoding a frame or two
// that nobody asked for costs less than another call of the plug-in.
struct BatchPlan {
  std::vector<BatchEntry> entries;
  std::vector<BatchRange> ranges;
};
BatchPlan planBatch(const std::vector<std::int64_t>& frames,
                    std::int64_t mergeGap, std::int64_t maxFrames);

// The frames at indices (a 1-D array of integers from 0 on) as one array
// (k, ...) in layout, in the order of indices. Throws py::index_error for a
// frame past the end, naming it and the file.
pybind11::array readBatch(VideoReader& reader, const pybind11::handle& indices,
                          Layout layout, const pybind11::object& progress);

}  // namespace qfpython
