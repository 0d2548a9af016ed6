/*
 * Reads a file sequentially once, then reads it again in other ways and compares the pictures and
 * frame counts with that first pass. The first pass must come first, because it fills sequence and
 * sets ended, on which the later judgements rest. Each later step opens its own reader, so a
 * position or count left by one step cannot carry over to the next. Findings go into the shared
 * report as refusals, errors or wrong reads. checkRefused is separate and needs no reference pass.
 */
#include "consistency_check.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "frame_judge.h"
#include "host_reads.h"

namespace qf_test::corpus {
namespace {

constexpr std::int64_t kChunk = 32;
constexpr int kAloneReads = 16;
constexpr std::int64_t kSpacing = 7;

class ConsistencyCheck {
 public:
  ConsistencyCheck(lumbrixplugin::IControl& control, const std::string& path,
                   const ConsistencyPlan& plan, FileReport& report)
      : control(control),
        path(path),
        plan(plan),
        random(plan.seed),
        report(report) {}

  void run() {
    // A sequential read that was refused part of the way still returns true: the frames it did
    // deliver remain a usable reference for the steps below.
    if (!playFromStart()) return;
    countAndReadAgain();
    readAlone();
    for (int i = 0; i < plan.rangeRepeats; ++i) readRanges();
  }

 private:
  // The reference: frames 0 on in a host's chunks, to the end or the
  // first refusal. False when not even a reader could be made.
  bool playFromStart() {
    auto reader = open("sequential");
    if (!reader) return false;
    // A chunk that comes back short marks the end. With 70 frames the chunks deliver 32, 32 and 6;
    // with exactly 64 a third chunk delivering 0 is needed to learn that the file has ended.
    for (std::int64_t f = 0;; f += kChunk) {
      const Delivery d = readFrames(*reader, f, f + kChunk - 1);
      ++report.reads;
      if (d.error) {
        hostError("sequential: " + d.call(), *d.error);
        return true;
      }
      report.frames += static_cast<std::int64_t>(d.frames.size());
      sequence.insert(sequence.end(), d.frames.begin(), d.frames.end());
      if (d.returned > kChunk || d.wroteBeyond) {
        wrongRead("sequential: " + d.call() + " delivered " +
                  std::to_string(d.returned) + " frames or wrote past them");
        return true;
      }
      if (d.returned < kChunk) {
        ended = true;
        return true;
      }
      // Without this stop, a reader that keeps delivering full chunks would keep the loop and the
      // sequence growing for ever.
      if (static_cast<std::int64_t>(sequence.size()) > plan.frameLimit) {
        wrongRead("sequential: more than " + std::to_string(plan.frameLimit) +
                  " frames, more than the file can hold");
        return true;
      }
    }
  }

  // A count, then the whole file in one call and frames spaced through it.
  void countAndReadAgain() {
    auto reader = open("count");
    if (!reader) return;
    ++report.reads;
    const Counted c = countFrames(*reader);
    if (c.error) {
      hostError("countFrames", *c.error);
      return;
    }
    // A refused or stopped sequential read does not show the file's length, so the count has
    // nothing to be held against.
    if (ended && c.frames != frames()) {
      wrongRead("countFrames " + std::to_string(c.frames) + ", a whole read " +
                "delivered " + std::to_string(frames()));
    }
    // The count becomes the size of a single read below, so an absurd one must not get that far.
    if (c.frames < 0 || c.frames > plan.frameLimit) return;
    // Asks for three frames more than were counted and expects exactly the count. The last read of
    // this method starts at the count and so expects none.
    compare("after count", readFrames(*reader, 0, c.frames + 2), c.frames);
    for (std::int64_t f = 0; f < c.frames; f += kSpacing) {
      compare("after count", readFrames(*reader, f, f));
    }
    compare("after count", readFrames(*reader, c.frames, c.frames + 2), 0);
  }

  // Single frames on a fresh reader, each reached by a seek.
  void readAlone() {
    auto reader = open("alone");
    if (!reader) return;
    // The draw reaches two numbers past the last frame: after 100 frames it covers 0 to 101, so
    // reads beyond the end are tried too. With no frames it covers 0 and 1.
    const std::int64_t top = std::max<std::int64_t>(frames() + 1, 1);
    std::uniform_int_distribution<std::int64_t> any(0, top);
    for (int i = 0; i < kAloneReads; ++i) {
      const std::int64_t f = any(random);
      compare("alone", readFrames(*reader, f, f));
    }
  }

  // Short ranges that jump back, on fresh readers.
  void readRanges() {
    // Both patterns start well into the file and then return to frame 0, which forces a backward
    // seek at the second read.
    const std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>>
        patterns = {{{39, 39}, {0, 1}, {20, 22}, {37, 44}, {1, 1}},
                    {{20, 20}, {0, 1}}};
    for (const auto& pattern : patterns) {
      auto reader = open("ranges");
      if (!reader) return;
      for (const auto& [first, last] : pattern) {
        compare("ranges", readFrames(*reader, first, last));
      }
    }
  }

  std::int64_t frames() const {
    return static_cast<std::int64_t>(sequence.size());
  }

  std::unique_ptr<lumbrixcore::IFileReader> open(const char* pattern) {
    Opened o = openReader(control, path);
    if (o.error) {
      ++report.reads;
      hostError(std::string(pattern) + ": createReader", *o.error);
    }
    return std::move(o.reader);
  }

  void hostError(const std::string& call, const HostError& error) {
    // A stall or a missing reader is an error even for a damaged file. Other host errors are
    // acceptable refusals and are counted without a note.
    if (error.identifier == kTimedOut || error.identifier == "null reader") {
      ++report.errors;
      report.note(call + " raised " + describe(error));
    } else {
      ++report.refused;
    }
  }

  void wrongRead(const std::string& finding) {
    ++report.wrong;
    report.note(finding);
  }

  // Judges a read against the sequential one. expected: the frames the
  // read must deliver, when known otherwise than from the sequential read.
  void compare(const char* pattern, const Delivery& d,
               std::int64_t expected = -1) {
    ++report.reads;
    const std::string call = std::string(pattern) + ": " + d.call();
    if (d.error) {
      hostError(call, *d.error);
      return;
    }
    report.frames += static_cast<std::int64_t>(d.frames.size());
    const std::int64_t room = std::max<std::int64_t>(d.last - d.first + 1, 0);
    const std::int64_t from = d.firstFrame();
    // Where the sequential read ended normally it tells how many there are;
    // where it was refused, only that those it delivered exist.
    const std::int64_t known =
        std::max<std::int64_t>(std::min(d.last, frames() - 1) - from + 1, 0);
    // An expected count from the caller takes precedence. Otherwise known is exact after a normal
    // end, and merely a minimum after a refusal.
    if (expected < 0 && ended) expected = known;
    std::string problem;
    if (d.returned < 0 || d.returned > room || d.wroteBeyond) {
      problem = " delivered " + std::to_string(d.returned) +
                " frames for a room of " + std::to_string(room) +
                (d.wroteBeyond ? " or wrote past them" : "");
    } else if (expected >= 0 && d.returned != expected) {
      problem = " delivered " + std::to_string(d.returned) + " frames, " +
                (ended ? "a sequential read " : "the count ") + "says " +
                std::to_string(expected);
    } else if (d.returned < known) {
      problem = " delivered " + std::to_string(d.returned) +
                " frames, a sequential read delivered " +
                std::to_string(known) + " of them";
    }
    // Pictures are compared only if the count raised no problem, and the first mismatch ends the
    // loop, so one call adds at most one to wrongFrames and one to wrong.
    for (std::size_t i = 0; i < d.frames.size() && problem.empty(); ++i) {
      const std::int64_t f = from + static_cast<std::int64_t>(i);
      if (f >= frames()) break;
      const double distance =
          d.frames[i].distance(sequence[static_cast<std::size_t>(f)]);
      if (distance <= kSamePicture) continue;
      ++report.wrongFrames;
      char text[160];
      std::snprintf(text, sizeof text,
                    ": frame %lld is not the sequential read's (%.2f off; "
                    "looks most like its frame %lld)",
                    static_cast<long long>(f), distance,
                    static_cast<long long>(nearest(d.frames[i], f)));
      problem = text;
    }
    if (!problem.empty()) wrongRead(call + problem);
  }

  // Serves the message alone. It searches kWindow frames to either side, keeps the lower number on
  // a tie and gives -1 if there is nothing to search.
  std::int64_t nearest(const Thumbnail& picture, std::int64_t around) const {
    std::int64_t best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    const std::int64_t from = std::max<std::int64_t>(0, around - kWindow);
    const std::int64_t to = std::min(frames() - 1, around + kWindow);
    for (std::int64_t m = from; m <= to; ++m) {
      const double d = picture.distance(sequence[static_cast<std::size_t>(m)]);
      if (d < bestDistance) {
        bestDistance = d;
        best = m;
      }
    }
    return best;
  }

  lumbrixplugin::IControl& control;
  // The path and the plan are held by reference and must outlive the object; checkConsistency uses
  // it as a temporary within one call.
  const std::string& path;
  const ConsistencyPlan& plan;
  std::mt19937 random;
  FileReport& report;
  std::vector<Thumbnail> sequence;
  bool ended = false;  // the sequential read reached the end unrefused
};

}  // namespace

void checkConsistency(lumbrixplugin::IControl& control, const std::string& path,
                      const ConsistencyPlan& plan, FileReport& report) {
  ConsistencyCheck(control, path, plan, report).run();
}

void checkRefused(lumbrixplugin::IControl& control, const std::string& path,
                  FileReport& report) {
  ++report.reads;
  Opened o = openReader(control, path);
  if (o.error) {
    ++report.refused;
    return;
  }
  ++report.reads;
  // A successful open is not yet a failure, since the refusal may come with the first read. A read
  // that raises no error is wrong even if it returns 0 frames.
  const Delivery d = readFrames(*o.reader, 0, 0);
  if (d.error) {
    ++report.refused;
  } else {
    ++report.wrong;
    report.note("opened and read " + std::to_string(d.returned) +
                " frame(s); it must be refused");
  }
}

}  // namespace qf_test::corpus
