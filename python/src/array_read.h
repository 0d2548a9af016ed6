// Reads into NumPy arrays: a new one sized for the range, or the caller's.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "src/arguments.h"
#include "src/video_reader.h"

namespace qfpython {

// Frames first..last (inclusive) of reader as an array in layout, into
// which the plug-in writes directly for (n, 3, height, width); n is the
// number it delivered. A range of a file whose length is not known is read
// in bounded steps into an array that grows with them, so asking far past
// the end costs nothing. With out (not None) the frames go into out, a
// C-contiguous, writable uint8 array of the layout's shape with room for
// the range, and the result is out[:n]. progress (None or a callable) is
// called as progress(done, total) between steps.
//
// Throws py::type_error / py::value_error / OverflowError for arguments
// that do not fit (naming them), std::invalid_argument for a closed reader,
// and what the read throws.
pybind11::array readFrames(VideoReader& reader, const pybind11::handle& first,
                           const pybind11::handle& last,
                           const pybind11::object& out, Layout layout,
                           const pybind11::object& progress);

}  // namespace qfpython
