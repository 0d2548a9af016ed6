#include "src/array_read.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "src/frame_arrays.h"
#include "src/python_call.h"

namespace py = pybind11;

namespace qfpython {
namespace {

// A length that is not known is read in steps of about this many bytes,
// into an array that doubles when it must.
constexpr std::size_t kUnknownLengthStepBytes = std::size_t{64} << 20;
// Steps between two progress reports.
constexpr std::size_t kProgressStepBytes = std::size_t{8} << 20;
// The plug-in's planes for (n, height, width, 3) go through a buffer of
// this size; each step is one call of the plug-in.
constexpr std::size_t kPixelsBufferBytes = std::size_t{16} << 20;

// The range the plug-in is asked for and the frames it can deliver: the
// requested range, clipped to the length when that is known (room for
// frames the file does not have would only be given back).
struct Span {
  std::int64_t first;
  std::int64_t frames;
  bool bounded;  // the length is known, so are the frames
};

Span spanOf(const VideoReader& reader, std::int64_t first, std::int64_t last) {
  if (last < first) {
    throw py::value_error("read(): last (" + std::to_string(last) +
                          ") is below first (" + std::to_string(first) +
                          "); read(first, last) reads an inclusive range");
  }
  if (reader.closed()) throw std::invalid_argument(reader.closedText());
  const std::int64_t known = reader.numFrames();
  if (known < 0) {
    // last - first + 1 cannot overflow: both are 0..2**63 - 1.
    return {first, last - first + 1, false};
  }
  last = std::min(last, known - 1);
  return {first, std::max<std::int64_t>(0, last - first + 1), true};
}

// Reads frames into memory laid out as the geometry says, one plug-in call
// per step.
class StepReader {
 public:
  StepReader(VideoReader& reader, const FrameGeometry& geometry)
      : reader(reader), geometry(geometry) {}

  // Frames first..first + count - 1 into to; returns the number delivered,
  // fewer only at the end of the file.
  std::int64_t read(std::int64_t first, std::int64_t count, std::uint8_t* to) {
    if (geometry.layout == Layout::kPlanes) {
      return callBlocking(
          [&] { return reader.read(first, first + count - 1, to); });
    }
    const std::int64_t step =
        std::min(count, geometry.framesIn(kPixelsBufferBytes));
    if (!planes) {
      planes.reset(
          new std::uint8_t[static_cast<std::size_t>(step) * geometry.bytes]);
      planeFrames = step;
    }
    return callBlocking([&] {
      std::int64_t done = 0;
      while (done < count) {
        const std::int64_t ask = std::min(planeFrames, count - done);
        const std::int64_t got =
            reader.read(first + done, first + done + ask - 1, planes.get());
        placeFrames(geometry, planes.get(), got,
                    to + static_cast<std::size_t>(done) * geometry.bytes);
        done += got;
        if (got < ask) break;
      }
      return done;
    });
  }

 private:
  VideoReader& reader;
  const FrameGeometry& geometry;
  std::unique_ptr<std::uint8_t[]> planes;
  std::int64_t planeFrames = 0;
};

std::int64_t stepFrames(const FrameGeometry& geometry, const Span& span,
                        const Progress& progress) {
  if (progress.wanted()) return geometry.framesIn(kProgressStepBytes);
  if (span.bounded) return std::max<std::int64_t>(span.frames, 1);
  return geometry.framesIn(kUnknownLengthStepBytes);
}

// Steps through the span; room(done, count) gives the memory for frames
// done..done + count - 1 of it. Returns the frames delivered.
template <typename Room>
std::int64_t readSteps(VideoReader& reader, const FrameGeometry& geometry,
                       const Span& span, const Progress& progress, Room room) {
  StepReader steps(reader, geometry);
  const std::int64_t step = stepFrames(geometry, span, progress);
  std::int64_t done = 0;
  progress.report(0);
  while (done < span.frames) {
    if (done > 0) checkSignals();
    const std::int64_t count = std::min(step, span.frames - done);
    const std::int64_t got =
        steps.read(span.first + done, count, room(done, count));
    done += got;
    progress.report(done);
    if (got < count) break;
  }
  return done;
}

py::array intoNewArray(VideoReader& reader, const FrameGeometry& geometry,
                       const Span& span, const Progress& progress) {
  const std::int64_t step = stepFrames(geometry, span, progress);
  std::int64_t capacity =
      span.bounded ? span.frames : std::min(span.frames, step);
  const std::string what = "frames " + std::to_string(span.first) + " to " +
                           std::to_string(span.first + span.frames - 1);
  ByteArray frames = newFrames(geometry, capacity, what);
  if (span.frames == 0) return py::array(std::move(frames));
  const std::int64_t got = readSteps(
      reader, geometry, span, progress,
      [&](std::int64_t done, std::int64_t count) {
        if (done + count > capacity) {
          capacity =
              std::min(span.frames, std::max(done + count, 2 * capacity));
          if (capacity > geometry.mostFrames()) {
            newFrames(geometry, capacity, what);  // throws MemoryError
          }
          // Grows in place where it can (realloc): the frames delivered so
          // far stay.
          frames.resize(geometry.shape(capacity), false);
        }
        return frames.mutable_data() +
               static_cast<std::size_t>(done) * geometry.bytes;
      });
  if (got < capacity) {
    // Shrinks the allocation in place: the delivered frames stay where the
    // plug-in wrote them.
    frames.resize(geometry.shape(got), false);
  }
  return py::array(std::move(frames));
}

ByteArray checkedOut(const py::object& out, const FrameGeometry& geometry,
                     const Span& span) {
  if (!py::isinstance<ByteArray>(out)) {
    throw py::type_error(
        "read(): out must be a C-contiguous numpy array of uint8, not " +
        std::string(py::str(py::type::of(out))));
  }
  auto frames = py::reinterpret_borrow<ByteArray>(out);
  if (!frames.writeable()) throw py::value_error("read(): out is read-only");
  const std::vector<py::ssize_t> want = geometry.shape(0);
  bool fits = frames.ndim() == 4;
  for (py::ssize_t axis = 1; fits && axis < 4; ++axis) {
    fits = frames.shape(axis) == want[static_cast<std::size_t>(axis)];
  }
  if (!fits) {
    throw py::value_error(
        "read(): out has the shape " + std::string(py::str(out.attr("shape"))) +
        "; frames of " + std::to_string(geometry.width) + "x" +
        std::to_string(geometry.height) + " in " + layoutName(geometry.layout) +
        " need " + geometry.shapeText());
  }
  if (frames.shape(0) < span.frames) {
    throw py::value_error("read(): out has room for " +
                          std::to_string(frames.shape(0)) + " frames; frames " +
                          std::to_string(span.first) + " to " +
                          std::to_string(span.first + span.frames - 1) +
                          " need " + std::to_string(span.frames));
  }
  return frames;
}

}  // namespace

py::array readFrames(VideoReader& reader, const py::handle& first,
                     const py::handle& last, const py::object& out,
                     Layout layout, const py::object& progress) {
  const std::int64_t from = frameNumber(first, "read", "first");
  const std::int64_t to = frameNumber(last, "read", "last");
  const Span span = spanOf(reader, from, to);
  const FrameGeometry geometry = geometryOf(reader, layout);
  const Progress report(progress, span.frames, span.bounded);
  if (out.is_none()) return intoNewArray(reader, geometry, span, report);
  ByteArray frames = checkedOut(out, geometry, span);
  std::uint8_t* memory = frames.mutable_data();
  const std::int64_t got = readSteps(
      reader, geometry, span, report, [&](std::int64_t done, std::int64_t) {
        return memory + static_cast<std::size_t>(done) * geometry.bytes;
      });
  return frames[py::slice(0, static_cast<py::ssize_t>(got), 1)]
      .cast<py::array>();
}

}  // namespace qfpython
