/*
 * Loads and unloads the plug-in repeatedly and prints the count of open descriptors after the
 * first cycle and after the last.
 */
#include "unload_cycles.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "loader/plugin_module.h"
#include "tests/support/process_threads.h"

namespace qf_test::corpus {
namespace {

void cycle(const std::string& path) {
  qfloader::PluginModule library(path, qfloader::PluginModule::Unload::onDestroy);
  // The controller is destroyed within this statement, while the library that made it is still
  // loaded; library goes at the end of the scope.
  library.createController().reset();
}

}  // namespace

int runUnloadCycles(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s N PLUGIN\n", kUnloadCyclesFlag);
    return 2;
  }
  const int cycles = std::atoi(argv[1]);
  try {
    // The first load may open what stays open for the process's life.
    cycle(argv[2]);
    const int before = openDescriptors();
    // Counting starts at 1 because the first cycle has already run: N of 25 means 24 more here.
    for (int i = 1; i < cycles; ++i) cycle(argv[2]);
    std::printf("descriptors %d %d\n", before, openDescriptors());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace qf_test::corpus
