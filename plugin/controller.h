// The plug-in's controller: the host's way to learn the supported formats
// and to open files.
#pragma once

#include <vector>

#include "korvutil/kv_string.h"
#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"

namespace quarryflow {

// Stateless and owns nothing. Readers keep no reference to it, so it may be
// destroyed before the readers it created. Host thread.
class Controller : public lumbrixplugin::IControl {
 public:
  Controller();
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;
  ~Controller() override;

  // A new, fully opened reader owned by the caller, or the host error (or
  // graph wrapper exception) that the opening raised.
  lumbrixcore::IFileReader* createReader(
      const korvutil::KvString& filename) override;
  // A new list on every call: avi, mpg, wmv, asf, asx, in this order.
  std::vector<lumbrixplugin::FileFormatInfo> getFileFormats() const override;
  bool isAvailable() const override;
};

}  // namespace quarryflow
