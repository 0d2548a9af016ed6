// Alone in its file so that a wrapper which defines it itself does not pull
// this object from the archive.
#include "zedx/file_capture_graph.h"

namespace zedx {

CaptureGraph::~CaptureGraph() = default;

}  // namespace zedx
