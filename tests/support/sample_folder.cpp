/*
 * Makes sample files on demand and keeps each outcome in a map keyed by name, so a later request
 * returns the stored entry without writing again. The public lookups take the mutex before
 * touching that map, while writeLocked relies on its caller holding it. A cut copy is made from
 * the whole sample, which is therefore written first if needed.
 */
#include "tests/support/sample_folder.h"

#include <cstdint>
#include <exception>
#include <filesystem>

extern "C" {
#include <libavutil/log.h>
}

namespace qf_test {
namespace {

// The encoders' remarks while a sample is written are of no interest, and
// would land in the output of tests that check what the plug-in prints.
class QuietFfmpeg {
 public:
  // The log level is global to the process, so the old one is saved here and restored by the
  // destructor, also when writing throws.
  QuietFfmpeg() : level(av_log_get_level()) { av_log_set_level(AV_LOG_QUIET); }
  QuietFfmpeg(const QuietFfmpeg&) = delete;
  QuietFfmpeg& operator=(const QuietFfmpeg&) = delete;
  ~QuietFfmpeg() { av_log_set_level(level); }

 private:
  int level;
};

}  // namespace

SampleFolder::SampleFolder(const std::string& prefix) : dir(prefix) {}

const WrittenSample& SampleFolder::sample(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex);
  return writeLocked(name);
}

const WrittenSample& SampleFolder::writeLocked(const std::string& name) {
  auto found = written.find(name);
  if (found != written.end()) return found->second;
  const SampleSpec& spec = catalogueSample(name);
  WrittenSample s{name, spec, dir.file(sampleFileName(name, spec)), {}};
  try {
    QuietFfmpeg quiet;
    writeSample(spec, s.path);
  } catch (const std::exception& e) {
    // The entry is stored even after a failure, so the same name is not tried again and later
    // callers see the same error.
    s.error = e.what();
  }
  return written.emplace(name, std::move(s)).first->second;
}

const WrittenSample& SampleFolder::cutCopy(const std::string& name,
                                           double keepFraction) {
  std::lock_guard<std::mutex> lock(mutex);
  const std::string cutName = cutCopyName(name, keepFraction);
  auto found = written.find(cutName);
  if (found != written.end()) return found->second;
  // Calling sample() here would lock the non-recursive mutex twice. The reference survives the
  // emplace below because std::map does not move its elements.
  const WrittenSample& whole = writeLocked(name);
  WrittenSample cut{cutName, whole.spec,
                    dir.file(sampleFileName(cutName, whole.spec)),
                    whole.error};
  if (cut.error.empty()) {
    try {
      writeTruncatedCopy(whole.path, cut.path, keepFraction);
    } catch (const std::exception& e) {
      cut.error = e.what();
    }
  }
  return written.emplace(cutName, std::move(cut)).first->second;
}

const WrittenSample* SampleFolder::find(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex);
  auto found = written.find(name);
  return found != written.end() ? &found->second : nullptr;
}

void writeTruncatedCopy(const std::string& from, const std::string& to,
                        double fraction) {
  namespace fs = std::filesystem;
  const std::uintmax_t size = fs::file_size(from);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // The product is rounded down: half of 1001 bytes keeps 500.
  fs::resize_file(
      to, static_cast<std::uintmax_t>(static_cast<double>(size) * fraction));
}

}  // namespace qf_test
