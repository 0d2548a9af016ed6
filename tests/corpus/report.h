// What one file's checks found, kept for its test and for the table the
// binary prints.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qf_test::corpus {

// How far pictures judged right were from the oracle's, and how near the
// nearest other frame came: the figures the matching margin rests on.
struct MatchStats {
  std::int64_t judged = 0;
  double farthestRight = 0.0;  // largest distance of a right picture
  double nearestOther = std::numeric_limits<double>::infinity();
  double smallestGap = std::numeric_limits<double>::infinity();

  void add(double self, double other);
  void merge(const MatchStats& other);
};

struct FileReport {
  std::string name;
  // Calls checked (reads, counts, the stated count), those that delivered
  // a wrong frame or number, those that raised a host error where none may
  // be raised (on a corpus file any; on a damaged one a time-out), and
  // those that refused with a host error where that is allowed.
  int reads = 0;
  int wrong = 0;
  int errors = 0;
  int refused = 0;
  std::int64_t frames = 0;       // frames delivered and judged
  std::int64_t wrongFrames = 0;  // of them, wrong
  // The file could not be made or its oracle not decoded: no figures.
  std::string failure;
  std::vector<std::string> findings;
  MatchStats stats;

  bool passed() const { return failure.empty() && wrong == 0 && errors == 0; }
  void note(const std::string& finding) { findings.push_back(finding); }
  // The findings, one a line: at most `listed` of them, and how many more.
  std::string details(std::size_t listed) const;
};

// One line per report, in the order given, with a header: the table to
// compare between runs.
std::string table(const std::vector<const FileReport*>& reports);

}  // namespace qf_test::corpus
