// The contact sheet's pieces: box-filtered thumbnails, the digit font, and
// the layout.
#include "cli/contact_sheet.h"

#include <gtest/gtest.h>

#include "cli/cli_error.h"

namespace qfcli {
namespace {

// Builds a frame of three whole planes, red then green then blue, each stored row by row. Red
// comes from a function of x and y; the other two are constant. In a 16x8 frame a plane is 128
// bytes, so pixel (3, 2) has its red at 35, its green at 163 and its blue at 291.
std::vector<std::uint8_t> planarFrame(int w, int h,
                                      std::uint8_t (*red)(int, int),
                                      std::uint8_t green, std::uint8_t blue) {
  std::vector<std::uint8_t> frame(std::size_t{3} * w * h);
  const std::size_t plane = std::size_t{1} * w * h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::size_t i = std::size_t{1} * y * w + x;
      frame[i] = red(x, y);
      frame[plane + i] = green;
      frame[2 * plane + i] = blue;
    }
  }
  return frame;
}

TEST(Thumbnail, AveragesEachBoxOfTheFrame) {
  // Left half 0, right half 200 in red; a 4:1 reduction keeps the edge sharp
  // and averages a two-pixel checker of 100s and 0s to 50.
  auto halves = planarFrame(
      16, 8, [](int x, int) -> std::uint8_t { return x < 8 ? 0 : 200; }, 60,
      40);
  // Each thumbnail pixel covers a box of 4x4. The edge at x = 8 falls between the second box (4 to
  // 7) and the third (8 to 11), so no box mixes the halves.
  RgbImage thumb = makeThumbnail(halves.data(), 16, 8, 4, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(thumb.at(x, y)[0], x < 2 ? 0 : 200) << x << "," << y;
      EXPECT_EQ(thumb.at(x, y)[1], 60);
      EXPECT_EQ(thumb.at(x, y)[2], 40);
    }
  }
  auto checker = planarFrame(
      8, 8, [](int x, int y) -> std::uint8_t { return (x + y) % 2 ? 100 : 0; },
      0, 0);
  // Each 2x2 box holds two pixels of 100 and two of 0: 200 / 4 = 50.
  RgbImage averaged = makeThumbnail(checker.data(), 8, 8, 4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(averaged.at(x, y)[0], 50);
  }
}

TEST(Thumbnail, EnlargingRepeatsPixels) {
  auto ramp = planarFrame(
      2, 1, [](int x, int) -> std::uint8_t { return x == 0 ? 10 : 250; }, 1, 2);
  // Each source pixel becomes a 2x2 block, so columns 0 and 1 show 10 and columns 2 and 3 show
  // 250, in both rows.
  RgbImage thumb = makeThumbnail(ramp.data(), 2, 1, 4, 2);
  EXPECT_EQ(thumb.at(0, 1)[0], 10);
  EXPECT_EQ(thumb.at(1, 0)[0], 10);
  EXPECT_EQ(thumb.at(2, 0)[0], 250);
  EXPECT_EQ(thumb.at(3, 1)[0], 250);
}

// The digits as drawn, one character a font dot ('#' ink, '.' background).
std::vector<std::string> dots(std::int64_t value) {
  // The image is exactly as large as the number should be, five dots high, so a digit drawn too
  // wide would be cut off and change the pattern.
  RgbImage image(numberWidth(value), 5 * SheetLayout::kDigitScale, 0);
  drawNumber(image, 0, 0, value, 255);
  std::vector<std::string> rows;
  // Steps one dot at a time; the top left pixel decides the dot and the loops below check that the
  // rest of its square agrees.
  for (int y = 0; y < image.height; y += SheetLayout::kDigitScale) {
    std::string row;
    for (int x = 0; x < image.width; x += SheetLayout::kDigitScale) {
      row += image.at(x, y)[0] == 255 ? '#' : '.';
      // Every dot is a solid square of the scale.
      for (int dy = 0; dy < SheetLayout::kDigitScale; ++dy) {
        for (int dx = 0; dx < SheetLayout::kDigitScale; ++dx) {
          EXPECT_EQ(image.at(x + dx, y + dy)[0], image.at(x, y)[0]);
        }
      }
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(DigitFont, DrawsEachDigitInItsOwnCell) {
  EXPECT_EQ(dots(1),
            (std::vector<std::string>{".#.", "##.", ".#.", ".#.", "###"}));
  // Three digits of three dots with a blank column between them make rows of 11 characters.
  EXPECT_EQ(dots(407), (std::vector<std::string>{"#.#.###.###", "#.#.#.#...#",
                                                 "###.#.#...#", "..#.#.#...#",
                                                 "..#.###...#"}));
  EXPECT_EQ(numberWidth(0), numberWidth(9));
  EXPECT_LT(numberWidth(99), numberWidth(100));
}

TEST(DigitFont, ClipsAtTheImageEdge) {
  // Partly outside on every side; the sanitizers catch a stray write.
  RgbImage image(5, 5, 0);
  // The first number starts left of the image and runs out at the right and the bottom; the second
  // starts above it and runs out at the right.
  drawNumber(image, -3, 2, 8888, 255);
  drawNumber(image, 3, -4, 8888, 255);
  EXPECT_EQ(image.at(0, 2)[0], 255) << "the visible part of the first 8";
  EXPECT_EQ(image.at(3, 0)[0], 255) << "the bottom row of the second";
}

TEST(SheetLayout, PlacesCellsInRowsWithoutOverlap) {
  // Up to eight cells in a row; more frames make a roughly square sheet.
  struct Case {
    std::size_t count;
    int columns;
    // For 400 frames, 17 columns need 24 rows: 23 rows would hold only 391.
    int rows;
  } cases[] = {{1, 1, 1}, {5, 5, 1}, {8, 8, 1}, {9, 8, 2}, {400, 17, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // The highest index stays 399 in every case, so the label does not change the cell size
    // between cases.
    SheetLayout layout = sheetLayout(160, 90, c.count, 399);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_EQ(layout.rows, c.rows);
    // There is a gap before each cell and one after the last, so five columns have six gaps.
    EXPECT_EQ(layout.width,
              SheetLayout::kGap + c.columns * (160 + SheetLayout::kGap));
    EXPECT_EQ(layout.height, SheetLayout::kGap + c.rows * (layout.cellHeight +
                                                           SheetLayout::kGap));
    // Compares each cell with the one before it: either one step to the right in the same row, or
    // back at the left edge one row down.
    for (std::size_t i = 1; i < c.count; ++i) {
      bool sameRow = layout.cellY(i) == layout.cellY(i - 1);
      if (sameRow) {
        ASSERT_EQ(layout.cellX(i),
                  layout.cellX(i - 1) + 160 + SheetLayout::kGap);
      } else {
        ASSERT_EQ(layout.cellX(i), SheetLayout::kGap);
        ASSERT_EQ(layout.cellY(i),
                  layout.cellY(i - 1) + layout.cellHeight + SheetLayout::kGap);
      }
    }
    // Ties the last cell to the sheet's height, which would be too large if there were an empty
    // row below it.
    std::size_t last = c.count - 1;
    EXPECT_EQ(layout.cellY(last) + layout.cellHeight + SheetLayout::kGap,
              layout.height);
  }
}

TEST(SheetLayout, CellsGrowToFitLongIndicesOfSmallThumbnails) {
  // The label of nine digits is wider than the 16-pixel thumbnail, so it sets the width of the
  // cell.
  SheetLayout layout = sheetLayout(16, 12, 3, 123456789);
  EXPECT_EQ(layout.cellWidth, numberWidth(123456789));
  EXPECT_GT(layout.cellWidth, 16);
}

TEST(ThumbnailSize, ShrinksForManyFramesAndRefusesTooMany) {
  int w = 0;
  int h = 0;
  // 1280 / 160 = 8, and 720 / 8 = 90 keeps the proportions.
  thumbnailSize(1280, 720, 10, w, h);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 90);
  thumbnailSize(100, 50, 10, w, h);
  EXPECT_EQ(w, 100) << "never wider than the frame";
  thumbnailSize(1280, 720, 20000, w, h);
  EXPECT_LT(w, 160);
  // The reduced size must be one that the layout accepts for the same number of frames, since the
  // two functions have to agree on the limit.
  EXPECT_NO_THROW(sheetLayout(w, h, 20000, 19999));
  EXPECT_THROW(sheetLayout(16, 9, 2'000'000, 1'999'999), CliError);
}

}  // namespace
}  // namespace qfcli
