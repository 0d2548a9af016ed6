/*
 * Reads frames at scattered positions with few plug-in calls and returns them in the order asked.
 * The indices are checked and copied, then planBatch sorts and groups them into ranges, and
 * readBatch makes one read per range. A range whose frames are wanted exactly as they lie in the
 * file is read directly into the result; the others go through a buffer from which each entry is
 * copied to its position. A frame past the end raises IndexError, before the first read when the
 * length is known, otherwise when a read comes up short.
 */
#include "src/batch_read.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "src/frame_arrays.h"
#include "src/python_call.h"

namespace py = pybind11;

namespace qfpython {
namespace {

// Measured on MPEG-4, MPEG-1 and WMV2 files: one plug-in call costs about
// as much as delivering two frames, and frames skipped between two calls
// are decoded anyway.
constexpr std::int64_t kMergeGap = 3;
// A range's frames wait in a buffer of at most this size (at least one
// frame) before they are placed.
constexpr std::size_t kRangeBytes = std::size_t{64} << 20;

std::vector<std::int64_t> framesOf(const py::handle& indices) {
  // Without forcecast NumPy refuses an array of floats instead of truncating it. A failed ensure()
  // clears NumPy's error and gives a null array, so the TypeError below is what the caller sees.
  auto array = py::array_t<std::int64_t, py::array::c_style>::ensure(indices);
  if (!array || array.ndim() != 1) {
    throw py::type_error(
        "get_batch(): indices must be a sequence of whole numbers");
  }
  // A copy, because the array may be the caller's own object, which could change while the batch
  // is read.
  std::vector<std::int64_t> frames(array.data(), array.data() + array.size());
  for (const std::int64_t frame : frames) {
    if (frame < 0) {
      throw py::value_error("get_batch(): indices must be 0 or more, not " +
                            std::to_string(frame));
    }
  }
  return frames;
}

[[noreturn]] void outside(const VideoReader& reader, std::int64_t frame) {
  const std::int64_t known = reader.numFrames();
  const std::string size =
      known >= 0 ? " (" + std::to_string(known) + " frames)" : "";
  throw py::index_error("frame " + std::to_string(frame) + " is outside '" +
                        reader.file() + "'" + size);
}

bool readsStraightIn(const BatchPlan& plan, const BatchRange& range,
                     Layout layout) {
  // The plug-in writes planes, so the pixel layout needs the detour through the buffer.
  if (layout != Layout::kPlanes) return false;
  if (range.end - range.begin !=
      static_cast<std::size_t>(range.last - range.first + 1)) {
    return false;
  }
  // The count alone does not prove a gapless run: 5, 5, 7 has three entries and spans three
  // frames. Frame and position must both rise by one per entry, so 5, 6, 7 passes and 7, 6, 5 does
  // not, its positions running backwards.
  for (std::size_t i = range.begin; i < range.end; ++i) {
    const BatchEntry& entry = plan.entries[i];
    const BatchEntry& head = plan.entries[range.begin];
    if (entry.frame !=
            head.frame + static_cast<std::int64_t>(i - range.begin) ||
        entry.position != head.position + (i - range.begin)) {
      return false;
    }
  }
  return true;
}

}  // namespace

BatchPlan planBatch(const std::vector<std::int64_t>& frames,
                    std::int64_t mergeGap, std::int64_t maxFrames) {
  BatchPlan plan;
  plan.entries.reserve(frames.size());
  for (std::size_t position = 0; position < frames.size(); ++position) {
    plan.entries.push_back({frames[position], position});
  }
  std::stable_sort(plan.entries.begin(), plan.entries.end(),
                   [](const BatchEntry& a, const BatchEntry& b) {
                     return a.frame < b.frame;
                   });
  // With mergeGap 3, the frames 7, 2, 4, 2 sort to 2, 2, 4, 7 and form the single range 2..7 with
  // entries [0, 4). With 8 in place of 7 the step from 4 is 4, so 8 starts a range of its own. A
  // duplicate has distance 0 and joins its twin's range.
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    const std::int64_t frame = plan.entries[i].frame;
    if (!plan.ranges.empty()) {
      BatchRange& range = plan.ranges.back();
      if (frame - range.last <= mergeGap && frame - range.first < maxFrames) {
        range.last = frame;
        range.end = i + 1;
        continue;
      }
    }
    plan.ranges.push_back({frame, frame, i, i + 1});
  }
  return plan;
}

py::array readBatch(VideoReader& reader, const py::handle& indices,
                    Layout layout, const py::object& progress) {
  const std::vector<std::int64_t> frames = framesOf(indices);
  if (reader.closed()) throw std::invalid_argument(reader.closedText());
  const FrameGeometry geometry = geometryOf(reader, layout);
  const std::int64_t known = reader.numFrames();
  // With an unknown length (known below 0) nothing can be ruled out here; the short read further
  // down finds such frames.
  for (const std::int64_t frame : frames) {
    if (known >= 0 && frame >= known) outside(reader, frame);
  }
  const auto count = static_cast<std::int64_t>(frames.size());
  ByteArray batch =
      newFrames(geometry, count, std::to_string(count) + " frames of a batch");
  const BatchPlan plan =
      planBatch(frames, kMergeGap, geometry.framesIn(kRangeBytes));
  const Progress report(progress, count, true);
  report.report(0);
  std::uint8_t* out = batch.mutable_data();
  std::unique_ptr<std::uint8_t[]> planes;
  std::int64_t planeFrames = 0;
  std::int64_t placed = 0;
  for (const BatchRange& range : plan.ranges) {
    if (placed > 0) checkSignals();
    const std::int64_t span = range.last - range.first + 1;
    const bool straight = readsStraightIn(plan, range, layout);
    // The buffer only grows and is reused from range to range; ranges read straight in do not need
    // it.
    if (!straight && span > planeFrames) {
      planes.reset(
          new std::uint8_t[static_cast<std::size_t>(span) * geometry.bytes]);
      planeFrames = span;
    }
    const std::int64_t got = callBlocking([&] {
      if (straight) {
        const std::size_t at = plan.entries[range.begin].position;
        return reader.read(range.first, range.last, out + at * geometry.bytes);
      }
      const std::int64_t delivered =
          reader.read(range.first, range.last, planes.get());
      for (std::size_t i = range.begin; i < range.end; ++i) {
        const BatchEntry& entry = plan.entries[i];
        // Entries are sorted by frame, so once one lies past the delivered frames, the rest of the
        // range does too.
        if (entry.frame - range.first >= delivered) break;
        placeFrames(
            geometry,
            planes.get() + static_cast<std::size_t>(entry.frame - range.first) *
                               geometry.bytes,
            1, out + entry.position * geometry.bytes);
      }
      return delivered;
    });
    // The last frame of a range is one that was asked for, so a short read means at least one
    // entry was not served. The loop names the lowest such frame.
    if (got < span) {
      for (std::size_t i = range.begin; i < range.end; ++i) {
        if (plan.entries[i].frame >= range.first + got) {
          outside(reader, plan.entries[i].frame);
        }
      }
    }
    // Counts entries, not decoded frames: duplicates count and skipped frames do not, so the last
    // report equals the total.
    placed += static_cast<std::int64_t>(range.end - range.begin);
    report.report(placed);
  }
  return py::array(std::move(batch));
}

}  // namespace qfpython
