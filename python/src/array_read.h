// Reads into NumPy arrays: a new one sized for the range, or the caller's.
#pragma once

#include <cstdint>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "src/video_reader.h"

namespace qfpython {

// Frames first..last (inclusive) of reader as an array of shape
// (n, 3, height, width) into which the plug-in writes directly; n is the
// number it delivered. With out (not None) the frames go into out, a
// C-contiguous, writable uint8 array of shape (k, 3, height, width) with
// room for the range, and the result is out[:n]; otherwise into a new array.
// Throws std::invalid_argument for a negative or reversed range, a closed
// reader or an unfit out, py::type_error for an out that is not such an
// array, and what the read throws.
pybind11::array readFrames(VideoReader& reader, std::int64_t first,
                           std::int64_t last, const pybind11::object& out);

}  // namespace qfpython
