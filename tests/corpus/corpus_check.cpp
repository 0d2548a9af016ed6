/*
 * Reads an undamaged file in the orders a host might use and judges each delivery against an
 * oracle that knows every frame. OracleCheck::run issues the reads, and its read method passes
 * each result to judgeDelivery, which updates the report. judgeDelivery can also be called on its
 * own with a lenient rule that accepts fewer frames or a refusal. The random frames follow from
 * the seed, so a run can be repeated.
 */
#include "corpus_check.h"

#include <algorithm>
#include <random>

#include "frame_judge.h"
#include "host_reads.h"

namespace qf_test::corpus {
namespace {

constexpr int kRandomBeforeCount = 30;
constexpr int kRandomAfterCount = 20;
constexpr std::int64_t kSpacing = 7;
constexpr std::int64_t kChunk = 32;

std::int64_t framesInside(std::int64_t first, std::int64_t last,
                          std::int64_t total) {
  // Clips the range to the file: of 100 frames, 98 to 103 holds 2, -2 to 3 holds 4, and 100 to 102
  // holds 0.
  const std::int64_t from = std::max<std::int64_t>(first, 0);
  const std::int64_t to = std::min(last, total - 1);
  return std::max<std::int64_t>(to - from + 1, 0);
}

class OracleCheck {
 public:
  OracleCheck(lumbrixplugin::IControl& control, const std::string& path,
              const Oracle& oracle, std::uint32_t seed, FileReport& report)
      : control(control),
        path(path),
        oracle(oracle),
        n(oracle.frames()),
        random(seed),
        report(report) {}

  // Each block starts with a fresh reader, so what one pattern taught a reader cannot help the
  // next. A block whose reader cannot be opened is skipped after open has recorded the error.
  void run() {
    // One reader the way a host explores a file: random frames, a count,
    // frames spaced evenly and random again, then the end and past it.
    if (auto reader = open("explore")) {
      // Must precede the count, because this is the point at which an unknown length is still
      // acceptable.
      stated(*reader);
      for (int i = 0; i < kRandomBeforeCount; ++i) single(*reader, "random");
      count(*reader, "count");
      for (std::int64_t f = 0; f < n; f += kSpacing) {
        read(*reader, "spaced", f, f);
      }
      for (int i = 0; i < kRandomAfterCount; ++i) {
        single(*reader, "random after count");
      }
      read(*reader, "end", n - 2, n + 3);
      read(*reader, "past the end", n, n + 2);
    }
    // The whole file in a host's chunks, then in one call.
    if (auto reader = open("chunks")) {
      // Runs past n so that a file of 64 frames gets a third chunk, which must come back empty.
      // With 150 frames the chunk at 128 delivers 22 and ends the loop. The bound also stops a
      // reader that never delivers a short chunk.
      for (std::int64_t f = 0; f < n + kChunk; f += kChunk) {
        if (read(*reader, "chunks", f, f + kChunk - 1) < kChunk) break;
      }
    }
    if (auto reader = open("whole")) read(*reader, "whole", 0, n - 1);
    // A count, then the frames at the end and just past it.
    if (auto reader = open("count then end")) {
      count(*reader, "count then end");
      read(*reader, "count then end", n, n + 2);
      read(*reader, "count then end", n - 3, n - 1);
    }
    // A jump back after a read far in.
    if (auto reader = open("back")) {
      read(*reader, "back", scaled(105), scaled(105));
      read(*reader, "back", scaled(42), scaled(42));
    }
    // Short ranges that overlap and go back.
    if (auto reader = open("ranges")) {
      const std::int64_t ranges[][2] = {
          {39, 39}, {0, 1}, {20, 22}, {37, 44}, {1, 1}};
      for (const auto& r : ranges) {
        read(*reader, "ranges", scaled(r[0]), scaled(r[1]));
      }
    }
  }

 private:
  // A frame number meant for a file of 150 frames, moved into a shorter
  // one.
  std::int64_t scaled(std::int64_t frame) const {
    // With 75 frames, 105 becomes 52 and 42 becomes 21. Division rounds down, so any frame below
    // 150 lands below n.
    return n >= 150 ? frame : frame * n / 150;
  }

  std::unique_ptr<lumbrixcore::IFileReader> open(const char* pattern) {
    Opened o = openReader(control, path);
    if (o.error) {
      ++report.reads;
      // An undamaged file has to open, so a failure here is an error and not a refusal.
      ++report.errors;
      report.note(std::string(pattern) + ": createReader raised " +
                  describe(*o.error));
    }
    return std::move(o.reader);
  }

  // The length a reader states before any count: unknown (-1) or right.
  void stated(lumbrixcore::IFileReader& reader) {
    ++report.reads;
    const std::int64_t frames = reader.getNumFrames();
    if (frames != -1 && frames != n) {
      ++report.wrong;
      report.note("getNumFrames: " + std::to_string(frames) +
                  ", the file has " + std::to_string(n));
    }
  }

  void count(lumbrixcore::IFileReader& reader, const char* pattern) {
    ++report.reads;
    const Counted c = countFrames(reader);
    if (c.error) {
      // A refused count is noted but kept apart from a wrong one: no number was given that could
      // mislead a host.
      ++report.refused;
      report.note(std::string(pattern) +
                  ": countFrames refused: " + describe(*c.error));
    } else if (c.frames != n) {
      ++report.wrong;
      report.note(std::string(pattern) + ": countFrames " +
                  std::to_string(c.frames) + ", the file has " +
                  std::to_string(n));
    }
  }

  void single(lumbrixcore::IFileReader& reader, const char* pattern) {
    // Needs at least one frame in the oracle, since the upper bound of the distribution may not
    // lie below 0.
    const std::int64_t f =
        std::uniform_int_distribution<std::int64_t>(0, n - 1)(random);
    read(reader, pattern, f, f);
  }

  std::int64_t read(lumbrixcore::IFileReader& reader, const char* pattern,
                    std::int64_t first, std::int64_t last) {
    const Delivery d = readFrames(reader, first, last);
    judgeDelivery(pattern, d, oracle, report);
    // An error reads as 0 frames, which is less than a chunk and so ends the chunk loop in run.
    return d.error ? 0 : d.returned;
  }

  lumbrixplugin::IControl& control;
  const std::string& path;
  const Oracle& oracle;
  const std::int64_t n;
  std::mt19937 random;
  FileReport& report;
};

}  // namespace

void judgeDelivery(const std::string& pattern, const Delivery& d,
                   const Oracle& oracle, FileReport& report, Allowed allowed) {
  ++report.reads;
  const std::string call = pattern + ": " + d.call();
  const bool lenient = allowed == Allowed::FewerOrRefusal;
  if (d.error) {
    // Leniency does not extend to stalls: a time-out is an error under either rule.
    if (lenient && d.error->identifier != kTimedOut) {
      ++report.refused;
    } else {
      ++report.errors;
      report.note(call + " raised " + describe(*d.error));
    }
    return;
  }
  const std::int64_t n = oracle.frames();
  bool wrong = false;
  const std::int64_t expected = framesInside(d.first, d.last, n);
  // For frames 98 to 103 of 100, the strict rule wants exactly 2 frames, while the lenient one
  // takes 0, 1 or 2.
  if (lenient ? d.returned < 0 || d.returned > expected
              : d.returned != expected) {
    wrong = true;
    report.note(call + " delivered " + std::to_string(d.returned) +
                " frames, the file holds " + std::to_string(expected));
  }
  if (d.wroteBeyond) {
    wrong = true;
    report.note(call + " wrote past the frames it reported");
  }
  report.frames += static_cast<std::int64_t>(d.frames.size());
  // Pictures are judged even when the count was wrong, so the report shows both faults. Unlike the
  // count, every wrong picture gets its own note.
  for (std::size_t i = 0; i < d.frames.size(); ++i) {
    const std::int64_t f = d.firstFrame() + static_cast<std::int64_t>(i);
    if (f >= n) break;  // counted above
    const Judgement j = judge(oracle, f, d.frames[i], report.stats);
    if (j.right) continue;
    wrong = true;
    ++report.wrongFrames;
    char text[160];
    std::snprintf(text, sizeof text,
                  ": frame %lld looks like %lld (%.2f from frame %lld, %.2f "
                  "from the nearest other)",
                  static_cast<long long>(f), static_cast<long long>(j.nearest),
                  j.self, static_cast<long long>(f), j.other);
    report.note(call + text);
  }
  // A delivery counts as wrong once, however many findings it had; wrongFrames holds the number of
  // bad pictures.
  if (wrong) ++report.wrong;
}

void checkAgainstOracle(lumbrixplugin::IControl& control,
                        const std::string& path, const Oracle& oracle,
                        std::uint32_t seed, FileReport& report) {
  OracleCheck(control, path, oracle, seed, report).run();
}

}  // namespace qf_test::corpus
