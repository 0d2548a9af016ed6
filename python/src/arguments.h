// The arguments of the reader's calls, checked the way Python's own calls
// check theirs: TypeError for the wrong kind of value, ValueError or
// OverflowError for a value out of range, each naming the call and the
// argument.
#pragma once

#include <cstdint>

#include <pybind11/pybind11.h>

#include "src/layout.h"

namespace qfpython {

// A frame number of call: an int (or anything with __index__, such as a
// NumPy integer) from 0 to 2**63 - 1. Throws py::type_error, py::value_error
// or OverflowError (py::error_already_set).
std::int64_t frameNumber(const pybind11::handle& value, const char* call,
                         const char* name);

// "nchw" or "nhwc"; None gives fallback.
Layout layoutOf(const pybind11::handle& value, const char* call,
                Layout fallback);

}  // namespace qfpython
