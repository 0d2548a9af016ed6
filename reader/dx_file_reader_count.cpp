// Counting the frames of a file that does not state their number.
#include <limits>

#include "delivery/count_only_scope.h"
#include "reader/dx_file_reader.h"
#include "reader/match_all_events.h"
#include "reader/scope_guard.h"

namespace quarryflow {

std::int64_t DXFileReader::countFrames() {
  if (getNumFrames() != -1) {
    return getNumFrames();
  }
  frameCounter = 0;
  const ScopeGuard resetCounter([this] { frameCounter = 0; });

  const MatchAllEvents all;
  eventQueue->flushEvents(all, false);

  requestController->setRange(0, std::numeric_limits<FrameNumber>::max(), 0);
  graph->setPositionInSeconds(0.0);
  requestController->setPosition(0);

  const CountOnlyScope countOnly(videoCallback.get());
  videoCallback->beginRun(-1);
  // The range never completes: the run ends at the end of the stream.
  runGraph();
  numFrames = frameCounter;
  framesCounted = true;
  return getNumFrames();
}

}  // namespace quarryflow
