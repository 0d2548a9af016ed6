// Whether a delivered picture is frame n of the oracle, clearly: nearer to
// the oracle's frame n than a conversion's difference, and farther from
// every other picture around n by a margin.
#pragma once

#include <cstdint>

#include "oracle.h"
#include "report.h"
#include "tests/support/thumbnail.h"

namespace qf_test::corpus {

// Measured on the corpus (the binary prints the figures at the end of a
// run): the plug-in converts as the oracle does, so a right picture is 0.00
// from the oracle's, and the nearest other frame at least 2.88 away (1280 x
// 720 at 23.976 fps; about 3.0 at 30 fps, 3.5 and more at 25 fps). The
// limits leave room for a conversion that differs slightly and stay well
// below the distance between neighbours.
constexpr double kSamePicture = 1.0;
// Two of the oracle's pictures this near are the same picture given out
// twice (FFmpeg 7 returns a not-coded MPEG-4 picture as a copy).
constexpr double kIndistinct = 0.25;
// A picture this near the oracle's is the oracle's own, converted alike.
constexpr double kExact = 0.02;
constexpr double kMargin = 1.0;
// Frames either side of n that a picture is compared with: the wrong
// frames seen come from a few frames away; one from farther is far from
// frame n too.
constexpr std::int64_t kWindow = 12;

struct Judgement {
  bool right = false;
  double self = 0.0;          // distance to the oracle's frame n
  double other = 0.0;         // to the nearest other picture in the window
  std::int64_t nearest = -1;  // the frame it looks most like
};

Judgement judge(const Oracle& oracle, std::int64_t n, const Thumbnail& got);

// The same judgement with the stats of right pictures added to stats.
Judgement judge(const Oracle& oracle, std::int64_t n, const Thumbnail& got,
                MatchStats& stats);

}  // namespace qf_test::corpus
