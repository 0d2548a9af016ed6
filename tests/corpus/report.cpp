/*
 * Gathers the matching figures and lays out findings as text. MatchStats keeps running extremes,
 * FileReport lists its findings up to a limit, and table prints a row per report.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>

namespace qf_test::corpus {
void MatchStats::add(double self, double other) {
  ++judged;
  farthestRight = std::max(farthestRight, self);
  nearestOther = std::min(nearestOther, other);
  // The gap is taken per picture, not from the two extremes: (0.0, 2.9) and (0.5, 4.0) give 2.9,
  // though 2.9 - 0.5 is 2.4.
  smallestGap = std::min(smallestGap, other - self);
}

// Merging stats that judged nothing changes nothing, as their initial 0 and infinities never win.
void MatchStats::merge(const MatchStats& other) {
  judged += other.judged;
  farthestRight = std::max(farthestRight, other.farthestRight);
  nearestOther = std::min(nearestOther, other.nearestOther);
  smallestGap = std::min(smallestGap, other.smallestGap);
}

std::string FileReport::details(std::size_t listed) const {
  std::string text;
  if (!failure.empty()) text += "\n  " + failure;
  for (std::size_t i = 0; i < findings.size() && i < listed; ++i) {
    text += "\n  " + findings[i];
  }
  // With 12 findings and listed 10, the last line says 2 more.
  if (findings.size() > listed) {
    text += "\n  ... and " + std::to_string(findings.size() - listed) + " more";
  }
  return text;
}

std::string table(const std::vector<const FileReport*>& reports) {
  // Starts at the length of the heading "file", so short names cannot push the columns out of
  // line.
  std::size_t width = 4;
  for (const FileReport* r : reports) width = std::max(width, r->name.size());
  const int w = static_cast<int>(width);
  char line[512];
  std::snprintf(line, sizeof line, "%-*s %6s %6s %6s %7s %7s %7s\n", w, "file",
                "reads", "wrong", "errors", "refused", "frames", "wrongfr");
  std::string text = line;
  for (const FileReport* r : reports) {
    if (!r->failure.empty()) {
      std::snprintf(line, sizeof line, "%-*s failed: %.200s\n", w,
                    r->name.c_str(), r->failure.c_str());
    } else {
      std::snprintf(line, sizeof line, "%-*s %6d %6d %6d %7d %7lld %7lld\n", w,
                    r->name.c_str(), r->reads, r->wrong, r->errors, r->refused,
                    static_cast<long long>(r->frames),
                    static_cast<long long>(r->wrongFrames));
    }
    text += line;
  }
  return text;
}

}  // namespace qf_test::corpus
