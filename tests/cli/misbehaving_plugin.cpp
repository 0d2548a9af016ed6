// A stand-in plug-in whose failures are not host errors, for the program's
// tests: what each reader does is chosen by the base name of the file it is
// asked to open.
//   throws-std.avi   createReader throws std::runtime_error("disk on fire")
//   throws-int.avi   createReader throws an int
//   no-picture.avi   opens, reports a 0x0 frame size
//   count-fails.avi  opens (64x48, frames unknown); countFrames throws
//                    std::logic_error("count went wrong")
// Any other name: a host error, ZORBEL:Vorlune:initializationError.
#include <stdexcept>
#include <string>
#include <vector>

#include "korvbridge/kv_general_exception.h"
#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"

namespace {

class Reader : public lumbrixcore::FileReader {
 public:
  Reader(const korvutil::KvString& name, unsigned int w, unsigned int h)
      : FileReader(name) {
    videoPresent = true;
    width = w;
    height = h;
    numFrames = -1;
    bitDepth = 24;
    numColorChannels = 3;
    frameRate = 25.0;
  }
  std::int64_t readFrames(std::int64_t, std::int64_t, std::uint8_t*) override {
    return 0;
  }
  std::int64_t countFrames() override {
    throw std::logic_error("count went wrong");
  }
};

class Control : public lumbrixplugin::IControl {
 public:
  lumbrixcore::IFileReader* createReader(
      const korvutil::KvString& filename) override {
    const std::string path = filename;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (name == "throws-std.avi") throw std::runtime_error("disk on fire");
    if (name == "throws-int.avi") throw 7;
    if (name == "no-picture.avi") return new Reader(filename, 0, 0);
    if (name == "count-fails.avi") return new Reader(filename, 64, 48);
    throw korvbridge::KvGeneralException("ZORBEL:Vorlune:initializationError",
                                         "No such file.");
  }
  std::vector<lumbrixplugin::FileFormatInfo> getFileFormats() const override {
    return {lumbrixplugin::FileFormatInfo("avi", "Test files")};
  }
  bool isAvailable() const override { return true; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) lumbrixplugin::IControl*
createPlugin() {
  return new Control();
}
