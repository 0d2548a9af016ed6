#include "src/array_read.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "src/python_call.h"

namespace py = pybind11;

namespace qfpython {
namespace {

using ByteArray = py::array_t<std::uint8_t, py::array::c_style>;

// The range the plug-in is asked for and the frames it can deliver: the
// requested range, clipped to the length when that is known (room for
// frames the file does not have would only be given back).
struct Plan {
  std::int64_t first;
  std::int64_t last;
  std::int64_t frames;
};

std::string sizeText(const Properties& p) {
  return std::to_string(p.width) + "x" + std::to_string(p.height);
}

Plan plan(const VideoReader& reader, std::int64_t first, std::int64_t last) {
  if (first < 0) {
    throw std::invalid_argument("frame numbers start at 0, not " +
                                std::to_string(first) +
                                " (reader[-n:] counts from the end)");
  }
  if (last < first) {
    throw std::invalid_argument("last (" + std::to_string(last) +
                                ") is below first (" + std::to_string(first) +
                                "); read(first, last) reads an inclusive "
                                "range");
  }
  if (reader.closed()) throw std::invalid_argument("the reader is closed");
  const std::int64_t known = reader.numFrames();
  if (known >= 0) last = std::min(last, known - 1);
  if (last < first) return {first, last, 0};
  const std::int64_t span = last - first;
  const auto most = static_cast<std::int64_t>(
      std::numeric_limits<std::ptrdiff_t>::max() / reader.frameBytes());
  if (span >= most) {
    PyErr_SetString(
        PyExc_MemoryError,
        ("frames " + std::to_string(first) + " to " + std::to_string(last) +
         " of " + sizeText(reader.properties()) +
         " do not fit in memory; read a smaller range")
            .c_str());
    throw py::error_already_set();
  }
  return {first, last, span + 1};
}

std::int64_t deliver(VideoReader& reader, const Plan& plan,
                     std::uint8_t* memory) {
  return callBlocking(
      [&] { return reader.read(plan.first, plan.last, memory); });
}

py::array intoNewArray(VideoReader& reader, const Plan& plan) {
  const Properties& p = reader.properties();
  const py::ssize_t height = p.height;
  const py::ssize_t width = p.width;
  ByteArray frames(
      {static_cast<py::ssize_t>(plan.frames), py::ssize_t{3}, height, width});
  if (plan.frames == 0) return py::array(std::move(frames));
  const std::int64_t got = deliver(reader, plan, frames.mutable_data());
  if (got < plan.frames) {
    // Shrinks the allocation in place: the delivered frames stay where the
    // plug-in wrote them.
    frames.resize(
        {static_cast<py::ssize_t>(got), py::ssize_t{3}, height, width}, false);
  }
  return py::array(std::move(frames));
}

ByteArray checkedOut(const py::object& out, const Properties& p,
                     const Plan& plan) {
  if (!py::isinstance<ByteArray>(out)) {
    throw py::type_error(
        "out must be a C-contiguous numpy array of uint8, not " +
        std::string(py::str(py::type::of(out))));
  }
  auto frames = py::reinterpret_borrow<ByteArray>(out);
  if (!frames.writeable()) throw std::invalid_argument("out is read-only");
  if (frames.ndim() != 4 || frames.shape(1) != 3 ||
      frames.shape(2) != static_cast<py::ssize_t>(p.height) ||
      frames.shape(3) != static_cast<py::ssize_t>(p.width)) {
    throw std::invalid_argument(
        "out has the shape " + std::string(py::str(out.attr("shape"))) +
        "; frames of " + sizeText(p) + " need (n, 3, " +
        std::to_string(p.height) + ", " + std::to_string(p.width) + ")");
  }
  if (frames.shape(0) < plan.frames) {
    throw std::invalid_argument(
        "out has room for " + std::to_string(frames.shape(0)) +
        " frames; frames " + std::to_string(plan.first) + " to " +
        std::to_string(plan.last) + " need " + std::to_string(plan.frames));
  }
  return frames;
}

}  // namespace

py::array readFrames(VideoReader& reader, std::int64_t first, std::int64_t last,
                     const py::object& out) {
  const Plan wanted = plan(reader, first, last);
  if (out.is_none()) return intoNewArray(reader, wanted);
  ByteArray frames = checkedOut(out, reader.properties(), wanted);
  const std::int64_t got =
      wanted.frames == 0 ? 0 : deliver(reader, wanted, frames.mutable_data());
  return frames[py::slice(0, static_cast<py::ssize_t>(got), 1)]
      .cast<py::array>();
}

}  // namespace qfpython
