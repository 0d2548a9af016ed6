// The controller's factory lives with the reader it builds, so the front
// (plugin/) never depends on the reader.
#include "plugin/controller.h"
#include "reader/dx_file_reader.h"

namespace quarryflow {

lumbrixcore::IFileReader* Controller::createReader(
    const korvutil::KvString& filename) {
  return new DXFileReader(filename, true);
}

}  // namespace quarryflow
