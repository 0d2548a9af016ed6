#include "frame_judge.h"

#include <algorithm>
#include <limits>

namespace qf_test::corpus {

Judgement judge(const Oracle& oracle, std::int64_t n, const Thumbnail& got) {
  Judgement j;
  j.self = got.distance(oracle.frame(n));
  j.other = std::numeric_limits<double>::infinity();
  j.nearest = n;
  double best = j.self;
  const std::size_t own = oracle.pictureOf[static_cast<std::size_t>(n)];
  const std::int64_t from = std::max<std::int64_t>(0, n - kWindow);
  const std::int64_t to = std::min(oracle.frames() - 1, n + kWindow);
  for (std::int64_t m = from; m <= to; ++m) {
    // Frames that show the same picture, or one no thumbnail tells from it
    // (a not-coded picture the decoder gives out again), are no others.
    if (oracle.pictureOf[static_cast<std::size_t>(m)] == own ||
        oracle.frame(m).distance(oracle.frame(n)) <= kIndistinct) {
      continue;
    }
    const double d = got.distance(oracle.frame(m));
    j.other = std::min(j.other, d);
    if (d < best) {
      best = d;
      j.nearest = m;
    }
  }
  // Clearly nearer than any other by a margin; or the very picture, where
  // the file holds near copies of it (a frame encoded twice at a doubled
  // rate) that no margin tells apart.
  j.right = j.self <= kSamePicture && (j.other >= j.self + kMargin ||
                                       (j.self <= kExact && j.other > j.self));
  return j;
}

Judgement judge(const Oracle& oracle, std::int64_t n, const Thumbnail& got,
                MatchStats& stats) {
  const Judgement j = judge(oracle, n, got);
  if (j.nearest == n) stats.add(j.self, j.other);
  return j;
}

}  // namespace qf_test::corpus
