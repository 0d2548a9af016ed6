// The stamp on uncoded pictures: what paintFrame writes, readFrameIndex and
// colourAreaMatches read back, and what they refuse.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/sample_catalogue.h"
#include "tools/samples/frame_pattern.h"
#include "tools/samples/sample_maker.h"

namespace {

using qf_samples::PixelRect;
using qf_test::SampleBuilder;

struct Picture {
  int width;
  int height;
  std::vector<std::uint8_t> rgb;

  Picture(int w, int h, std::int64_t index)
      : width(w), height(h), rgb(3 * static_cast<std::size_t>(w) * h) {
    qf_samples::paintFrame(rgb.data(), w, h, index, index);
  }

  std::size_t plane() const { return static_cast<std::size_t>(width) * height; }

  void fill(const PixelRect& r, std::uint8_t v) {
    for (int p = 0; p < 3; ++p) {
      for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) {
          rgb[p * plane() + static_cast<std::size_t>(y) * width + x] = v;
        }
      }
    }
  }

  // Inverts a stamp cell, as a misdecoded block would.
  void flipCell(int bit) {
    const PixelRect r = qf_samples::stampCell(width, height, bit);
    const std::size_t centre =
        static_cast<std::size_t>((r.y0 + r.y1) / 2) * width + (r.x0 + r.x1) / 2;
    fill(r, rgb[centre] > 127 ? 0 : 255);
  }

  std::int64_t index() const {
    return readFrameIndex(rgb.data(), width, height);
  }
};

TEST(FrameStampTest, ReadsBackWhatWasPaintedAtEverySize) {
  const std::int64_t indices[] = {
      0, 1, 2, 255, 256, 0x0a5a5a, 0xabcdef, qf_samples::kMaxIndex};
  const int sizes[][2] = {{64, 48},   {65, 49},     {321, 241},
                          {320, 240}, {1920, 1080}, {16, 16}};
  for (const auto& size : sizes) {
    for (std::int64_t index : indices) {
      const Picture picture(size[0], size[1], index);
      EXPECT_EQ(picture.index(), index) << size[0] << "x" << size[1];
    }
  }
}

TEST(FrameStampTest, AnyOneOrTwoFlippedCellsAreRejected) {
  // The check must catch every single and double cell error, not most.
  const int bits = qf_samples::kIndexBits + qf_samples::kCheckBits;
  for (std::int64_t index :
       {std::int64_t{0}, std::int64_t{37}, std::int64_t{0xabcdef}}) {
    for (int a = 0; a < bits; ++a) {
      Picture one(64, 48, index);
      one.flipCell(a);
      EXPECT_EQ(one.index(), -1) << "index " << index << ", cell " << a;
      for (int b = a + 1; b < bits; ++b) {
        Picture two(64, 48, index);
        two.flipCell(a);
        two.flipCell(b);
        EXPECT_EQ(two.index(), -1)
            << "index " << index << ", cells " << a << " and " << b;
      }
    }
  }
}

TEST(FrameStampTest, PicturesWithoutAReadableStampGiveMinusOne) {
  struct Case {
    const char* what;
    std::uint8_t value;  // of every pixel
  };
  for (const Case& c : {Case{"black", 0}, Case{"white", 255},
                        Case{"mid grey", 128}, Case{"dark grey", 90}}) {
    Picture picture(320, 240, 0);
    picture.fill({0, 0, 320, 240}, c.value);
    EXPECT_EQ(picture.index(), -1) << c.what;
  }

  // One cell between black and white is an unreadable stamp, even when the
  // check would happen to match after thresholding.
  Picture grey(320, 240, 1234);
  const PixelRect cell = qf_samples::stampCell(320, 240, 5);
  grey.fill(qf_samples::innerPart(cell), 128);
  EXPECT_EQ(grey.index(), -1);

  Picture tiny(64, 48, 3);
  EXPECT_EQ(readFrameIndex(tiny.rgb.data(), 15, 15), -1);
  EXPECT_EQ(readFrameIndex(nullptr, 64, 48), -1);
}

TEST(FrameStampTest, ToleratesCodingNoiseWithinTheCells) {
  // Dark-but-not-black and light-but-not-white cells, as after lossy coding.
  Picture picture(64, 48, 0x123456);
  for (std::uint8_t& v : picture.rgb) {
    if (v == 0) v = 60;
    if (v == 255) v = 195;
  }
  EXPECT_EQ(picture.index(), 0x123456);
}

TEST(FrameStampTest, ColourAreaMatchesOnlyTheKnownColour) {
  Picture picture(321, 241, 9);
  EXPECT_TRUE(colourAreaMatches(picture.rgb.data(), 321, 241, 0));

  const PixelRect inner =
      qf_samples::innerPart(qf_samples::colourArea(321, 241));
  const std::size_t centre =
      static_cast<std::size_t>((inner.y0 + inner.y1) / 2) * 321 +
      (inner.x0 + inner.x1) / 2;
  // One pixel of one plane just beyond the tolerance is enough to fail.
  for (int plane = 0; plane < 3; ++plane) {
    Picture off = picture;
    off.rgb[plane * off.plane() + centre] += 11;
    EXPECT_TRUE(colourAreaMatches(off.rgb.data(), 321, 241, 11)) << plane;
    EXPECT_FALSE(colourAreaMatches(off.rgb.data(), 321, 241, 10)) << plane;
  }

  // Planes in B, G, R order (a classic conversion slip).
  Picture swapped = picture;
  std::swap_ranges(swapped.rgb.begin(), swapped.rgb.begin() + swapped.plane(),
                   swapped.rgb.begin() + 2 * swapped.plane());
  EXPECT_FALSE(colourAreaMatches(swapped.rgb.data(), 321, 241, 40));
}

TEST(FrameStampTest, ExpectedIndexFollowsRepeatChunks) {
  const SampleSpec plain = SampleBuilder().frames(10);
  // Frames 3 and 7 repeat 2 and 6.
  const SampleSpec repeats = SampleBuilder(plain).repeatEvery(4);
  // Odd frames repeat the even ones.
  const SampleSpec everyOther = SampleBuilder(plain).repeatEvery(2);

  struct Case {
    const SampleSpec* spec;
    std::int64_t frame;
    std::int64_t expected;
  };
  const Case cases[] = {
      {&plain, 0, 0},      {&plain, 9, 9},      {&plain, 10, -1},
      {&plain, -1, -1},    {&repeats, 2, 2},    {&repeats, 3, 2},
      {&repeats, 4, 4},    {&repeats, 7, 6},    {&repeats, 8, 8},
      {&everyOther, 0, 0}, {&everyOther, 1, 0}, {&everyOther, 9, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expectedIndex(*c.spec, c.frame), c.expected)
        << "frame " << c.frame << ", repeat every " << c.spec->repeatEvery;
  }
}

}  // namespace
