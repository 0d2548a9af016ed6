// Catalogue samples written by the sample maker into a fresh temporary
// folder, each at most once however often it is asked for, and removed with
// the folder. A test binary keeps one for the whole process.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "tests/support/no_dangling.h"
#include "tests/support/sample_catalogue.h"
#include "tests/support/temp_dir.h"

namespace qf_test {

struct WrittenSample {
  std::string name;  // the catalogue's name, also the file's base name
  SampleSpec spec;
  std::string path;
  std::string error;  // why the file could not be made; empty when it exists
};

// All members may be called from any thread; they wait while another thread
// writes. References stay valid as long as the folder.
class SampleFolder {
 public:
  // Creates <temporary folder>/<prefix>XXXXXX; throws std::runtime_error
  // when it cannot.
  explicit SampleFolder(const std::string& prefix);

  const std::filesystem::path& path() const { return dir.path(); }

  // The catalogue sample `name` as <folder>/<name><extension>, written on
  // the first request with FFmpeg's log silenced. A failure to write is kept
  // in `error`, not thrown; a name the catalogue lacks throws
  // std::invalid_argument.
  QF_NO_DANGLING const WrittenSample& sample(const std::string& name);

  // The first keepFraction (0 .. 1) of sample(name)'s bytes, as the sample
  // <name>_cut<percent kept>, e.g. avi_mpeg4_30f_cut50, with the whole
  // file's SampleSpec.
  const WrittenSample& cutCopy(const std::string& name, double keepFraction);

  // A sample written before by either of the above; null for one that was
  // never asked for.
  const WrittenSample* find(const std::string& name) const;

 private:
  const WrittenSample& writeLocked(const std::string& name);

  TempDir dir;
  mutable std::mutex mutex;
  std::map<std::string, WrittenSample> written;
};

// Writes the first `fraction` (0 .. 1) of from's bytes to `to`, replacing
// it. Throws std::filesystem::filesystem_error.
void writeTruncatedCopy(const std::string& from, const std::string& to,
                        double fraction);

}  // namespace qf_test
