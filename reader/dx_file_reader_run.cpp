// One run of the graph: start, wait for frames while servicing them, stop.
#include "korvobjsys/wait.h"
#include "plugin/host_errors.h"
#include "reader/dx_file_reader.h"

namespace quarryflow {

namespace {

// Bounds the gap between two posts, not the length of a run.
constexpr double kWaitTimeoutSeconds = 10.0;

}  // namespace

void DXFileReader::runGraph() {
  bool finished = false;
  try {
    checkHResult(graph->start(graphFlag), hosterrors::kReadFailed.identifier,
                 hosterrors::kReadFailed.message);
    finished = waitForFrames(kWaitTimeoutSeconds);
  } catch (...) {
    graph->stop();
    throw;
  }
  graph->stop();
  if (finished) {
    // The graph is stopped, so this is the final set of frames; some of
    // them may still belong to the request.
    eventQueue->processEvents();
    // A count is a run of its own: a later run that ends before a frame it
    // numbered cannot deliver what the count promised.
    FrameNumber wanted = 0;
    const bool endedEarly = framesCounted &&
                            requestController->nextWanted(wanted) &&
                            wanted < getNumFrames();
    rewind();
    if (endedEarly) {
      raiseStreamEndedEarly(wanted, getNumFrames());
    }
  }
}

bool DXFileReader::waitForFrames(double timeoutSeconds) {
  for (;;) {
    // Completion first: a request whose last frame was just serviced ends
    // as complete even when the stream has ended too.
    if (requestController->isComplete()) {
      return false;
    }
    if (graph->isStreamFinished()) {
      return true;
    }
    checkWaitStatus(korvobjsys::fcns::waitAndProcessEvents(
        *wakeEvent, timeoutSeconds, nullptr));
    eventQueue->processEvents();
  }
}

void DXFileReader::rewind() {
  graph->setPositionInSeconds(0.0);
  requestController->setPosition(0);
}

}  // namespace quarryflow
