// What reads and batches share: the arrays' shapes in either layout, frames
// placed into them, and the progress callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "src/arguments.h"
#include "src/video_reader.h"

namespace qfpython {

using ByteArray = pybind11::array_t<std::uint8_t, pybind11::array::c_style>;

// One frame as handed out: its size and layout.
struct FrameGeometry {
  pybind11::ssize_t height = 0;
  pybind11::ssize_t width = 0;
  std::size_t bytes = 0;  // 3 * width * height
  Layout layout = Layout::kPlanes;

  // (frames, 3, height, width) or (frames, height, width, 3).
  std::vector<pybind11::ssize_t> shape(std::int64_t frames) const;
  // The same, with "n" for the frames, for messages.
  std::string shapeText() const;
  // The most frames one array can hold.
  std::int64_t mostFrames() const;
  // At least one frame, about bytes of them.
  std::int64_t framesIn(std::size_t bytes) const;
};

// Throws std::runtime_error when the reader delivers frames this host cannot
// take.
FrameGeometry geometryOf(const VideoReader& reader, Layout layout);

// frames planar frames, as the plug-in writes them, into out in the
// geometry's layout. Any thread; no Python object is touched.
void placeFrames(const FrameGeometry& geometry, const std::uint8_t* planes,
                 std::int64_t frames, std::uint8_t* out) noexcept;

// A new array of frames (uninitialised), or MemoryError naming what did not
// fit.
ByteArray newFrames(const FrameGeometry& geometry, std::int64_t frames,
                    const std::string& what);

// progress(done, total) after each step of a long call, total None when the
// length is unknown. Holds the GIL when called; what the callable raises
// ends the call. A None callable is not called.
class Progress {
 public:
  Progress(pybind11::object callable, std::int64_t total, bool totalKnown);
  void report(std::int64_t done) const;
  bool wanted() const { return !callable.is_none(); }

 private:
  pybind11::object callable;
  pybind11::object total;
};

// Lets a Ctrl-C that came between two steps of a call end it.
void checkSignals();

}  // namespace qfpython
