/*
 * Changes a video file under a reader that has it open and judges what the reader then delivers
 * against the oracle of the original. Both checks work on a fresh copy from openCopy and stop when
 * no reader came of it, the error being in the report by then. One renames a shorter file over the
 * copy; the other shortens the copy itself, before a whole read or from a second thread during it.
 */
#include "open_file_checks.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "corpus_check.h"
#include "host_reads.h"

namespace qf_test::corpus {
namespace {

namespace fs = std::filesystem;

// The new size is rounded down to whole bytes: 1001 bytes at 0.5 leave 500. The file is shortened
// in place, so whoever has it open sees the cut.
void cutFile(const std::string& path, double fraction) {
  const auto size = fs::file_size(path);
  if (::truncate(path.c_str(), static_cast<off_t>(size * fraction)) != 0) {
    throw std::runtime_error("cannot cut " + path + ": " +
                             std::strerror(errno));
  }
}

// A reader of a fresh copy of original at work.
std::unique_ptr<lumbrixcore::IFileReader> openCopy(
    lumbrixplugin::IControl& control, const std::string& original,
    const std::string& work, FileReport& report) {
  fs::copy_file(original, work, fs::copy_options::overwrite_existing);
  Opened o = openReader(control, work);
  // Counted as a read and as an error here, so callers need only return on the null reader.
  if (o.error) {
    ++report.reads;
    ++report.errors;
    report.note("createReader raised " + describe(*o.error));
  }
  return std::move(o.reader);
}

}  // namespace

void checkReplacedWhileOpen(lumbrixplugin::IControl& control,
                            const std::string& original, const Oracle& oracle,
                            double fraction, const std::string& work,
                            FileReport& report) {
  auto reader = openCopy(control, original, work, report);
  if (!reader) return;
  const std::string replacement = work + ".new";
  fs::copy_file(original, replacement, fs::copy_options::overwrite_existing);
  cutFile(replacement, fraction);
  // The rename gives the name to another file and leaves the opened one as it was. Cutting work
  // directly would change the very file the reader holds.
  fs::rename(replacement, work);

  const std::int64_t n = oracle.frames();
  ++report.reads;
  const Counted c = countFrames(*reader);
  if (c.error) {
    ++report.refused;
    report.note("countFrames refused: " + describe(*c.error));
  } else if (c.frames != n) {
    ++report.wrong;
    report.note("countFrames " + std::to_string(c.frames) +
                ", the open file has " + std::to_string(n));
  }
  // This range crosses the end on purpose: with 100 frames it asks for 97..102, of which 97, 98
  // and 99 exist.
  judgeDelivery("after", readFrames(*reader, n - 3, n + 2), oracle, report);
  judgeDelivery("after", readFrames(*reader, n / 3, n / 3), oracle, report);
  judgeDelivery("after", readFrames(*reader, 0, n - 1), oracle, report);
}

void checkCutWhileOpen(lumbrixplugin::IControl& control,
                       const std::string& original, const Oracle& oracle,
                       const std::string& work, double fraction, CutWhen when,
                       FileReport& report) {
  auto reader = openCopy(control, original, work, report);
  if (!reader) return;
  // The reader has begun with the file.
  judgeDelivery("before", readFrames(*reader, 0, 0), oracle, report);
  const std::int64_t n = oracle.frames();
  if (when == CutWhen::BeforeTheRead) {
    cutFile(work, fraction);
    judgeDelivery("cut before", readFrames(*reader, 0, n - 1), oracle, report,
                  Allowed::FewerOrRefusal);
    judgeDelivery("cut before", readFrames(*reader, n - 2, n - 1), oracle,
                  report, Allowed::FewerOrRefusal);
    return;
  }
  // Only a moment into the read: where exactly it is when the file shrinks
  // does not matter, only what it delivers.
  std::string cutError;
  std::thread cutter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    try {
      cutFile(work, fraction);
    } catch (const std::exception& e) {
      // An exception that left the thread's function would end the process, so its text is carried
      // over to the calling thread.
      cutError = e.what();
    }
  });
  const Delivery d = readFrames(*reader, 0, n - 1);
  // cutError belongs to the cutter until this join; only after it may the string be read. A failed
  // cut then throws before the delivery is judged, since the file was not shortened as the check
  // requires.
  cutter.join();
  if (!cutError.empty()) throw std::runtime_error(cutError);
  judgeDelivery("cut during", d, oracle, report, Allowed::FewerOrRefusal);
}

}  // namespace qf_test::corpus
