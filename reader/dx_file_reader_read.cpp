// Reading a frame range: positioning the graph, and the two time-stamp maps
// that make positioning possible when the graph cannot go by frame number.
#include <algorithm>
#include <iterator>
#include <limits>

#include "plugin/host_errors.h"
#include "reader/dx_file_reader.h"
#include "reader/match_all_events.h"
#include "reader/scope_guard.h"

namespace quarryflow {

std::int64_t DXFileReader::readFrames(std::int64_t first, std::int64_t last,
                                      std::uint8_t* callerMemory) {
  // No frame lies below 0. Left to the graph, a negative target would be
  // clamped there while the controller numbered the first frames below 0.
  if (last < 0) {
    return 0;
  }
  first = std::max<std::int64_t>(first, 0);
  destination = callerMemory;
  frameCounter = 0;
  const ScopeGuard restore([this] {
    destination = nullptr;
    frameCounter = 0;
  });

  // A failed earlier read may have left frames in the queue; serviced now
  // they would be numbered as this read's frames.
  const MatchAllEvents all;
  eventQueue->flushEvents(all, false);

  requestController->setRange(first, last,
                              requestController->getCurrentFrame());
  seekToRequest();
  runLast = last;
  const ScopeGuard unbounded([this] { runLast = -1; });
  servicedInRun = 0;
  videoCallback->beginRun(framesToDeliver());
  runGraph();
  // Frames the graph handed out after the last servicing, beyond the range.
  eventQueue->flushEvents(all, false);
  timeFrames.clear();
  return frameCounter;
}

std::int64_t DXFileReader::framesToDeliver() const {
  if (runLast < 0 || runLast == std::numeric_limits<FrameNumber>::max()) {
    return -1;
  }
  if (requestController->isComplete()) return 0;
  const FrameNumber current = requestController->getCurrentFrame();
  // Past the range without completing it (a graph that went beyond): only
  // the stream's end finishes such a run.
  if (current > runLast) return -1;
  return runLast - current;
}

void DXFileReader::frameServiced() {
  ++servicedInRun;
  const std::int64_t more = framesToDeliver();
  videoCallback->allowPosts(more < 0 ? -1 : servicedInRun + more);
}

void DXFileReader::seekToRequest() {
  checkHResult(graph->stop(), hosterrors::kSeekFailed.identifier,
               hosterrors::kSeekFailed.message);
  FrameNumber target = 0;
  if (!requestController->nextWanted(target)) {
    return;
  }
  if (seekByFrames) {
    graph->setPositionInFrames(target);
    requestController->setPosition(target);
    return;
  }
  const auto recorded = frameTimes.find(target);
  if (recorded != frameTimes.end()) {
    graph->setPositionInSeconds(recorded->second);
    requestController->setPosition(target);
    return;
  }
  // Not recorded: the graph finds the frame by its number. Replaying from
  // a recorded time, or from the start, would decode every frame on the way
  // and number them by counting, where the graph's own numbering is exact.
  forgetTimesFrom(target);
  graph->setPositionInFrames(target);
  requestController->setPosition(target);
}

void DXFileReader::forgetTimesFrom(FrameNumber frame) {
  // Frames from here on are numbered afresh by the coming run. Reverse
  // entries that a failed read left for them would mark them as already
  // numbered, and they would be dropped instead.
  for (auto entry = timeFrames.begin(); entry != timeFrames.end();) {
    entry = entry->second >= frame ? timeFrames.erase(entry) : std::next(entry);
  }
}

bool DXFileReader::isStaleFrame(double sampleTime) const {
  if (seekByFrames) {
    return false;
  }
  const auto seen = timeFrames.find(sampleTime);
  FrameNumber wanted = 0;
  if (!requestController->nextWanted(wanted)) {
    return false;
  }
  if (seen == timeFrames.end()) {
    return false;
  }
  return seen->second < wanted;
}

void DXFileReader::recordFrameTime(double sampleTime) {
  if (seekByFrames) {
    return;
  }
  const FrameNumber frame = requestController->getCurrentFrame();
  frameTimes[frame] = sampleTime;
  timeFrames[sampleTime] = frame;
}

}  // namespace quarryflow
