// qf_e2e_samples FOLDER: writes every sample the end-to-end tests read into
// FOLDER, under the names SampleFolder gives them, for a build that cannot
// write them itself (Windows, no FFmpeg).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "e2e_samples.h"
#include "tests/support/sample_catalogue.h"
#include "tests/support/sample_folder.h"
#include "tools/samples/sample_maker.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Written straight into the folder, not copied from a SampleFolder: an ASX
// playlist names the WMV beside it by its path.
bool write(const std::string& folder, const std::string& name,
           const char* cutFrom = nullptr) {
  const std::string whole = cutFrom != nullptr ? cutFrom : name;
  const SampleSpec& sample = qf_test::catalogueSample(whole);
  const std::string wholePath =
      folder + "/" + qf_test::sampleFileName(whole, sample);
  const std::string path = folder + "/" + qf_test::sampleFileName(name, sample);
  try {
    writeSample(sample, wholePath);
    if (cutFrom != nullptr) {
      qf_test::writeTruncatedCopy(wholePath, path, qf_test::e2e::kCutFraction);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), e.what());
    return false;
  }
  return true;
}

}  // namespace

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
  for (const std::string& name : qf_test::e2e::readableSampleNames()) {
    if (!write(folder, name)) ++failures;
  }
  if (!write(folder, qf_test::e2e::kUnknownCodecSample)) ++failures;
  for (const std::string& name : qf_test::e2e::cutSampleNames()) {
    const std::string cut =
        qf_test::cutCopyName(name, qf_test::e2e::kCutFraction);
    if (!write(folder, cut, name.c_str())) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
