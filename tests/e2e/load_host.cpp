// A host of the plug-in as a Windows program that keeps its plug-ins in a
// folder of their own loads one: LoadLibrary with the plug-in's full path,
// so that Windows looks for what the plug-in needs beside the host and in
// the system's folders, not beside the plug-in. Then it opens a sample,
// reads its first frames and checks their stamps, and opens a file that is
// not there, which must reach it as the host error.
//
// Usage: load_host PLUGIN SAMPLE MISSING FRAMES. Prints what went wrong
// and exits 1, or exits 0.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "korvbridge/kv_general_exception.h"
#include "korvutil/kv_string.h"
#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"
#include "tools/samples/sample_maker.h"

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}

int run(const char* pluginPath, const char* samplePath, const char* missingPath,
        std::int64_t frames) {
  HMODULE plugin = LoadLibraryA(pluginPath);
  if (plugin == nullptr) {
    std::fprintf(stderr, "LoadLibrary(%s) failed: Windows error %lu\n",
                 pluginPath, static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  FARPROC address = GetProcAddress(plugin, lumbrixplugin::kCreatePluginSymbol);
  if (address == nullptr) return fail("the plug-in exports no createPlugin");
  lumbrixplugin::CreatePluginFunction create = nullptr;
  std::memcpy(&create, &address, sizeof create);
  std::unique_ptr<lumbrixplugin::IControl> control(create());
  if (control->getFileFormats().empty()) return fail("no file formats");

  std::unique_ptr<lumbrixcore::IFileReader> reader(
      control->createReader(korvutil::KvString(samplePath)));
  if (reader->getNumFrames() != frames) {
    std::fprintf(stderr, "the sample states %lld frames, not %lld\n",
                 static_cast<long long>(reader->getNumFrames()),
                 static_cast<long long>(frames));
    return 1;
  }
  const int width = static_cast<int>(reader->getWidth());
  const int height = static_cast<int>(reader->getHeight());
  const std::size_t frameBytes = std::size_t{3} * width * height;
  constexpr std::int64_t kRead = 3;
  std::vector<std::uint8_t> frame(kRead * frameBytes);
  if (reader->readFrames(0, kRead - 1, frame.data()) != kRead) {
    return fail("readFrames(0, 2) did not deliver 3 frames");
  }
  for (std::int64_t n = 0; n < kRead; ++n) {
    const std::int64_t stamp =
        readFrameIndex(frame.data() + n * frameBytes, width, height);
    if (stamp != n) {
      std::fprintf(stderr, "frame %lld carries the stamp %lld\n",
                   static_cast<long long>(n), static_cast<long long>(stamp));
      return 1;
    }
  }

  try {
    std::unique_ptr<lumbrixcore::IFileReader> none(
        control->createReader(korvutil::KvString(missingPath)));
    return fail("a missing file opened");
  } catch (const korvbridge::KvGeneralException& error) {
    if (std::strcmp(error.getIdentifier(),
                    "ZORBEL:Vorlune:initializationError") != 0) {
      std::fprintf(stderr, "the missing file gave %s: %s\n",
                   error.getIdentifier(), error.getMessage());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: load_host PLUGIN SAMPLE MISSING FRAMES");
  try {
    return run(argv[1], argv[2], argv[3], std::atoll(argv[4]));
  } catch (const korvbridge::KvGeneralException& error) {
    std::fprintf(stderr, "host error %s: %s\n", error.getIdentifier(),
                 error.getMessage());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "exception: %s\n", error.what());
  }
  return 1;
}
