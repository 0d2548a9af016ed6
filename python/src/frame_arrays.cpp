/*
 * Holds the size arithmetic, allocation and progress reporting that the reading code builds on. A
 * FrameGeometry is filled once per call by geometryOf, and the sizes, shapes and offsets used here
 * are derived from it. Its bytes field is a divisor, so it must not be zero.
 */
#include "src/frame_arrays.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "src/interleave.h"

namespace py = pybind11;

namespace qfpython {

std::vector<py::ssize_t> FrameGeometry::shape(std::int64_t frames) const {
  const auto n = static_cast<py::ssize_t>(frames);
  if (layout == Layout::kPlanes) return {n, 3, height, width};
  return {n, height, width, 3};
}

std::string FrameGeometry::shapeText() const {
  const std::string h = std::to_string(height);
  const std::string w = std::to_string(width);
  return layout == Layout::kPlanes ? "(n, 3, " + h + ", " + w + ")"
                                   : "(n, " + h + ", " + w + ", 3)";
}

std::int64_t FrameGeometry::mostFrames() const {
  return static_cast<std::int64_t>(
      static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) /
      bytes);
}

std::int64_t FrameGeometry::framesIn(std::size_t budget) const {
  // Rounds down: 64 MiB holds 10 frames of 1920x1080 at 6,220,800 bytes each. A frame larger than
  // the budget still gives 1, so that loops stepping by this value advance.
  return static_cast<std::int64_t>(std::max<std::size_t>(1, budget / bytes));
}

FrameGeometry geometryOf(const VideoReader& reader, Layout layout) {
  FrameGeometry geometry;
  geometry.bytes = reader.frameBytes();
  geometry.height = reader.properties().height;
  geometry.width = reader.properties().width;
  geometry.layout = layout;
  return geometry;
}

void placeFrames(const FrameGeometry& geometry, const std::uint8_t* planes,
                 std::int64_t frames, std::uint8_t* out) noexcept {
  if (geometry.layout == Layout::kPlanes) {
    std::memcpy(out, planes, static_cast<std::size_t>(frames) * geometry.bytes);
    return;
  }
  const auto pixels =
      static_cast<std::size_t>(geometry.height * geometry.width);
  for (std::int64_t frame = 0; frame < frames; ++frame) {
    // Both layouts use the same number of bytes per frame, so one offset serves source and target.
    const std::size_t offset = static_cast<std::size_t>(frame) * geometry.bytes;
    interleavePlanes(planes + offset, pixels, out + offset);
  }
}

ByteArray newFrames(const FrameGeometry& geometry, std::int64_t frames,
                    const std::string& what) {
  // Checked before the array is built, because the byte count of a larger one would not fit in
  // ptrdiff_t.
  if (frames > geometry.mostFrames()) {
    PyErr_SetString(PyExc_MemoryError,
                    (what + " of " + std::to_string(geometry.width) + "x" +
                     std::to_string(geometry.height) +
                     " do not fit in memory; ask for fewer")
                        .c_str());
    throw py::error_already_set();
  }
  return ByteArray(geometry.shape(frames));
}

// The total is converted once and the same Python object is passed with each report.
Progress::Progress(py::object progress, std::int64_t frames, bool known)
    : callable(std::move(progress)),
      total(known ? py::object(py::int_(frames)) : py::object(py::none())) {}

void Progress::report(std::int64_t done) const {
  if (wanted()) callable(done, total);
}

void checkSignals() {
  // Runs pending Python signal handlers; an exception from one, such as KeyboardInterrupt,
  // continues as a C++ exception.
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

}  // namespace qfpython
