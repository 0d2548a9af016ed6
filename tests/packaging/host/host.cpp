// A host built against the installed package alone: it finds the plug-in as
// every host does, opens FILE, reads frames FIRST..LAST (planar RGB) into
// OUT and prints where the plug-in was found and how many frames it read.
//   host FILE FIRST LAST OUT
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "korvbridge/kv_general_exception.h"
#include "korvutil/kv_string.h"
#include "loader/find_plugin.h"
#include "loader/plugin_module.h"
#include "lumbrixcore/file_reader.h"
#include "lumbrixplugin/control.h"

namespace {

int read(const qfloader::PluginModule& plugin, const char* file,
         std::int64_t first, std::int64_t last, const char* out) {
  std::unique_ptr<lumbrixplugin::IControl> control = plugin.createController();
  std::unique_ptr<lumbrixcore::IFileReader> reader(
      control->createReader(korvutil::KvString(file)));
  const std::size_t frameBytes =
      std::size_t{3} * reader->getWidth() * reader->getHeight();
  std::vector<std::uint8_t> frames(frameBytes *
                                   static_cast<std::size_t>(last - first + 1));
  const std::int64_t got = reader->readFrames(first, last, frames.data());
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(frames.data()),
             static_cast<std::streamsize>(frameBytes * got));
  std::cout << "frames " << got << " of " << reader->getWidth() << "x"
            << reader->getHeight() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: host FILE FIRST LAST OUT\n";
    return 2;
  }
  try {
    const qfloader::PluginModule plugin(qfloader::findPlugin());
    std::cout << "plugin " << plugin.path() << "\n";
    // Host errors are caught while the library that threw them is loaded.
    try {
      return read(plugin, argv[1], std::atoll(argv[2]), std::atoll(argv[3]),
                  argv[4]);
    } catch (const korvbridge::KvGeneralException& error) {
      std::cerr << error.getIdentifier() << ": " << error.getMessage() << "\n";
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
  }
  return 1;
}
