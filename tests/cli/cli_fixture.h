// Shared pieces of the program's tests: the sample files, written once per
// run of the test binary, and a direct line to the plug-in (loaded here by
// the shared loader, as the program loads it) to compare the program's
// output with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "loader/plugin_module.h"
#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"
#include "tests/support/sample_folder.h"
#include "tests/support/temp_dir.h"

namespace qf_test::cli {

// A catalogue sample (see tests/support/sample_catalogue.h).
using Sample = qf_test::WrittenSample;

// A folder of its own for one test, removed with the object.
using ScratchDir = qf_test::TempDir;

// Small files, written on first use and removed when the binary ends. A
// sample that cannot be written throws std::runtime_error.
const Sample& aviSample();   // MPEG-4 with B-frames; states its length
const Sample& mpegSample();  // MPEG-1 with audio; length found by counting
const Sample& unknownCodecSample();
// Long enough to interrupt: an AVI of 3000 frames of 640x360 (a read of
// several seconds), and an MPEG-1 file of 60000 small frames (whose count takes
// a few seconds, since it must be played through).
const Sample& longAviSample();
const Sample& longMpegSample();
// The folder of the samples (for names that do not exist there).
const std::filesystem::path& sampleDir();

std::string readFile(const std::string& path);

class DirectPlugin {
 public:
  DirectPlugin();
  DirectPlugin(const DirectPlugin&) = delete;
  DirectPlugin& operator=(const DirectPlugin&) = delete;
  ~DirectPlugin();

  lumbrixplugin::IControl& controller() { return *control; }
  // Must be destroyed before this object.
  std::unique_ptr<lumbrixcore::IFileReader> open(const std::string& file);
  std::string exportedString(const char* symbol) const;

 private:
  // Declared before the controller so that it is released after it.
  std::unique_ptr<qfloader::PluginModule> library;
  std::unique_ptr<lumbrixplugin::IControl> control;
};

// Frame size in bytes of the plug-in's planar layout.
std::size_t frameBytes(const lumbrixcore::IFileReader& reader);

// Reads first..last through reader in one call; the bytes delivered.
std::vector<std::uint8_t> readDirect(lumbrixcore::IFileReader& reader,
                                     std::int64_t first, std::int64_t last);

}  // namespace qf_test::cli
