/*
 * Reduces planar frames to thumbnails as they arrive and sets them on one numbered sheet at the
 * end. The thumbnail size is fixed once, from the expected number of frames, while the grid
 * follows from the number really added. ContactSheet keeps thumbnails and indices in parallel
 * vectors, so entry i of both belongs to cell i. sheetLayout does the geometry and refuses
 * oversized sheets; render then only copies pixels and draws labels where that geometry puts them.
 */
#include "cli/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "cli/cli_error.h"

namespace qfcli {
namespace {

constexpr int kMaxThumbWidth = 160;
constexpr int kMinThumbWidth = 16;
constexpr int kMinColumns = 8;
// About 120 MiB of RGB: large enough for thousands of thumbnails, and well
// inside what the PNG encoder accepts.
constexpr double kMaxSheetPixels = 40.0e6;

constexpr int kGlyphWidth = 3;
constexpr int kGlyphHeight = 5;
// One row of three dots per entry, most significant bit on the left.
constexpr unsigned char kDigits[10][kGlyphHeight] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
// Three dots plus one blank at scale 2: each digit starts 8 pixels after the one before.
constexpr int kDigitAdvance = (kGlyphWidth + 1) * SheetLayout::kDigitScale;
constexpr int kLabelHeight =
    kGlyphHeight * SheetLayout::kDigitScale + 2 * SheetLayout::kLabelPadding;

// Keeps the aspect ratio, rounded to the nearest pixel: 1920 x 1080 at width 160 gives 90. A very
// flat frame would round to 0, hence the minimum of 1. width must not be 0.
int thumbHeightFor(int width, int height, int thumbWidth) {
  long scaled = std::lround(static_cast<double>(height) * thumbWidth / width);
  return static_cast<int>(std::max(1L, scaled));
}

// An estimate in double, since the product can exceed an int. It leaves out labels wider than the
// thumbnail, so sheetLayout checks again with the real cell width.
double sheetPixels(int thumbWidth, int thumbHeight, double count) {
  double cell =
      (thumbWidth + SheetLayout::kGap) *
      static_cast<double>(thumbHeight + kLabelHeight + SheetLayout::kGap);
  return cell * count;
}

}  // namespace

int SheetLayout::cellX(std::size_t i) const {
  // The leading gap is the margin at the sheet's edge; each cell then brings the gap after it.
  return kGap + static_cast<int>(i % static_cast<std::size_t>(columns)) *
                    (cellWidth + kGap);
}

int SheetLayout::cellY(std::size_t i) const {
  return kGap + static_cast<int>(i / static_cast<std::size_t>(columns)) *
                    (cellHeight + kGap);
}

int SheetLayout::labelY(std::size_t i) const {
  return cellY(i) + thumbHeight + kLabelPadding;
}

void thumbnailSize(int width, int height, std::int64_t expectedCount,
                   int& thumbWidth, int& thumbHeight) {
  double count = static_cast<double>(std::max<std::int64_t>(expectedCount, 1));
  thumbWidth = std::min(kMaxThumbWidth, width);
  thumbHeight = thumbHeightFor(width, height, thumbWidth);
  // Each turn takes off an eighth of the width: 160, 140, 122 and so on down to 16. Thumbnails of
  // 160 x 90 need 164 * 108 pixels a cell, so up to 2258 of them stay unreduced. At the minimum
  // width the sheet may still be too large; sheetLayout then throws.
  while (thumbWidth > kMinThumbWidth &&
         sheetPixels(thumbWidth, thumbHeight, count) > kMaxSheetPixels) {
    thumbWidth = std::max(kMinThumbWidth, thumbWidth * 7 / 8);
    thumbHeight = thumbHeightFor(width, height, thumbWidth);
  }
}

SheetLayout sheetLayout(int thumbWidth, int thumbHeight, std::size_t count,
                        std::int64_t largestIndex) {
  SheetLayout layout;
  layout.thumbWidth = thumbWidth;
  layout.thumbHeight = thumbHeight;
  // A label can be wider than a small thumbnail: index 100 takes 22 pixels, more than a thumbnail
  // of 16, and would otherwise run into the next cell.
  layout.cellWidth = std::max(thumbWidth, numberWidth(largestIndex));
  layout.cellHeight = thumbHeight + kLabelHeight;
  double pixels = (layout.cellWidth + SheetLayout::kGap) *
                  static_cast<double>(layout.cellHeight + SheetLayout::kGap) *
                  static_cast<double>(count);
  // Tested in double before the grid is worked out, so the int products below stay small.
  if (pixels > kMaxSheetPixels) {
    throw CliError("too many frames for one contact sheet (" +
                   std::to_string(count) +
                   "); read fewer frames, or use --png");
  }
  // A row of up to kMinColumns cells; beyond that, a roughly square sheet.
  auto columns = static_cast<std::size_t>(std::ceil(std::sqrt(
      static_cast<double>(count) * (layout.cellHeight + SheetLayout::kGap) /
      (layout.cellWidth + SheetLayout::kGap))));
  // The square root makes columns times cell width about equal to rows times cell height: 100
  // thumbnails of 160 x 90 give sqrt(100 * 108 / 164) = 8.1, so 9 columns.
  columns = std::max<std::size_t>(columns, kMinColumns);
  // Fewer frames than columns shorten the row. The outer minimum of 1 keeps the division below
  // defined when count is 0.
  columns = std::max<std::size_t>(1, std::min(columns, count));
  layout.columns = static_cast<int>(columns);
  // Rounds up so that a partly filled last row counts: 100 cells in 9 columns make 12 rows.
  layout.rows = static_cast<int>((count + columns - 1) / columns);
  layout.width = SheetLayout::kGap +
                 layout.columns * (layout.cellWidth + SheetLayout::kGap);
  layout.height =
      SheetLayout::kGap + layout.rows * (layout.cellHeight + SheetLayout::kGap);
  return layout;
}

int numberWidth(std::int64_t value) {
  // Negative values count as 0, as in drawNumber, so that the measured and the drawn width agree.
  int digits =
      static_cast<int>(std::to_string(std::max<std::int64_t>(value, 0)).size());
  // The last digit needs no blank after it: three digits take 3 * 8 - 2 = 22 pixels.
  return digits * kDigitAdvance - SheetLayout::kDigitScale;
}

void drawNumber(RgbImage& image, int x, int y, std::int64_t value,
                std::uint8_t ink) {
  const std::string text = std::to_string(std::max<std::int64_t>(value, 0));
  constexpr int scale = SheetLayout::kDigitScale;
  for (std::size_t d = 0; d < text.size(); ++d) {
    const unsigned char* glyph = kDigits[text[d] - '0'];
    int left = x + static_cast<int>(d) * kDigitAdvance;
    for (int row = 0; row < kGlyphHeight * scale; ++row) {
      for (int col = 0; col < kGlyphWidth * scale; ++col) {
        // 4 >> n selects the bits 4, 2, 1 for the dots from left to right, so a row of 6 lights
        // the first two. Dividing by scale repeats each dot as a square of pixels.
        if (!(glyph[row / scale] & (4 >> (col / scale)))) continue;
        int px = left + col;
        int py = y + row;
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) {
          continue;
        }
        std::uint8_t* pixel = image.at(px, py);
        pixel[0] = pixel[1] = pixel[2] = ink;
      }
    }
  }
}

RgbImage makeThumbnail(const std::uint8_t* planar, int width, int height,
                       int thumbWidth, int thumbHeight) {
  RgbImage thumb(thumbWidth, thumbHeight);
  const std::size_t plane =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (int ty = 0; ty < thumbHeight; ++ty) {
    // Source rows y0 up to but not including y1 feed this thumbnail row; from 1080 to 90 rows, row
    // 1 averages 12 to 23. Forcing at least one row, and one column below, keeps area from being 0
    // when the thumbnail is larger than the frame.
    int y0 = static_cast<int>(static_cast<long>(ty) * height / thumbHeight);
    int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long>(ty + 1) *
                                               height / thumbHeight));
    for (int tx = 0; tx < thumbWidth; ++tx) {
      int x0 = static_cast<int>(static_cast<long>(tx) * width / thumbWidth);
      int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long>(tx + 1) *
                                                 width / thumbWidth));
      std::uint8_t* out = thumb.at(tx, ty);
      const std::size_t area =
          static_cast<std::size_t>(x1 - x0) * static_cast<std::size_t>(y1 - y0);
      for (int c = 0; c < 3; ++c) {
        const std::uint8_t* source = planar + c * plane;
        std::size_t sum = 0;
        for (int y = y0; y < y1; ++y) {
          const std::uint8_t* row =
              source + static_cast<std::size_t>(y) * width;
          for (int x = x0; x < x1; ++x) sum += row[x];
        }
        // Adding half the area rounds to nearest instead of down: a sum of 7 over 4 pixels gives
        // 2.
        out[c] = static_cast<std::uint8_t>((sum + area / 2) / area);
      }
    }
  }
  return thumb;
}

ContactSheet::ContactSheet(int width, int height, std::int64_t expectedCount)
    : frameWidth(width), frameHeight(height) {
  thumbnailSize(width, height, expectedCount, thumbWidth, thumbHeight);
}

void ContactSheet::add(std::int64_t index, const std::uint8_t* planar) {
  // A throw while reducing leaves both vectors as they were.
  thumbnails.push_back(
      makeThumbnail(planar, frameWidth, frameHeight, thumbWidth, thumbHeight));
  indices.push_back(index);
}

SheetLayout ContactSheet::layout() const {
  // max_element on an empty vector returns end(), which must not be dereferenced.
  std::int64_t largest =
      indices.empty() ? 0 : *std::max_element(indices.begin(), indices.end());
  return sheetLayout(thumbWidth, thumbHeight, thumbnails.size(), largest);
}

RgbImage ContactSheet::render() const {
  const SheetLayout geometry = layout();
  RgbImage sheet(geometry.width, geometry.height, kSheetBackground);
  const std::size_t rowBytes = static_cast<std::size_t>(thumbWidth) * 3;
  for (std::size_t i = 0; i < thumbnails.size(); ++i) {
    int x = geometry.cellX(i);
    int y = geometry.cellY(i);
    for (int row = 0; row < thumbHeight; ++row) {
      // Rows are packed without padding, so a thumbnail row is one run of rowBytes bytes.
      std::copy_n(thumbnails[i].at(0, row), rowBytes, sheet.at(x, y + row));
    }
    drawNumber(sheet, x, geometry.labelY(i), indices[i], kSheetInk);
  }
  return sheet;
}

}  // namespace qfcli
