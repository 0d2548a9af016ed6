// The module's interleave, planes to R, G, B triples, against the plain
// loop and a picture worked out by hand.
#include "src/interleave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using qfpython::interleavePlanes;
using qfpython::interleavePlanesReference;

TEST(Interleave, ReferencePutsEachPlaneInItsPlace) {
  const std::vector<std::uint8_t> planes = {1, 2, 3, 10, 20, 30, 100, 200, 250};
  std::vector<std::uint8_t> out(9);
  interleavePlanesReference(planes.data(), 3, out.data());
  EXPECT_EQ(out,
            (std::vector<std::uint8_t>{1, 10, 100, 2, 20, 200, 3, 30, 250}));
}

TEST(Interleave, FastPathMatchesReferenceAtAnyLengthAndAlignment) {
  // Lengths around the 16-pixel blocks, and buffers not 16-byte aligned.
  for (std::size_t pixels :
       {0, 1, 15, 16, 17, 31, 32, 33, 47, 160 * 120, 1001}) {
    for (std::size_t offset : {0, 1, 7}) {
      std::vector<std::uint8_t> planes(3 * pixels + offset);
      for (std::size_t i = 0; i < planes.size(); ++i) {
        planes[i] = static_cast<std::uint8_t>(i * 37 + (i >> 8));
      }
      // A sentinel after the picture catches a store past its end.
      std::vector<std::uint8_t> want(3 * pixels + offset + 16, 0xEE);
      std::vector<std::uint8_t> got(want);
      interleavePlanesReference(planes.data() + offset, pixels,
                                want.data() + offset);
      interleavePlanes(planes.data() + offset, pixels, got.data() + offset);
      EXPECT_EQ(got, want) << pixels << " pixels at offset " << offset;
    }
  }
}

TEST(Interleave, IsVectorisedOnThisMachine) {
#if defined(__x86_64__)
  EXPECT_TRUE(qfpython::interleaveIsVectorised());
#else
  GTEST_SKIP() << "no SSSE3 path on this architecture";
#endif
}

}  // namespace
