// qf_e2e_samples FOLDER: writes every sample the end-to-end tests read into
// FOLDER, for a build that cannot write them itself (Windows, no FFmpeg).
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "sample_table.h"

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "cannot create %s: %s\n", folder.c_str(),
                 error.message().c_str());
    return 1;
  }
  av_log_set_level(AV_LOG_QUIET);
  int failures = 0;
  for (const auto* table :
       {&qf_e2e::readableSamples(), &qf_e2e::damagedSamples()}) {
    for (const auto& c : *table) {
      const qf_e2e::Sample s = qf_e2e::writeSampleCase(c, folder);
      if (!s.error.empty()) {
        std::fprintf(stderr, "cannot write %s: %s\n", s.path.c_str(),
                     s.error.c_str());
        ++failures;
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
