// A contact sheet: one image of numbered thumbnails of the frames read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/image.h"

namespace qfcli {

// Geometry of a sheet. Cell i sits at column i % columns, row i / columns;
// its thumbnail is at the cell's top-left corner and its frame index is drawn
// below the thumbnail, on the sheet's background.
struct SheetLayout {
  static constexpr int kGap = 4;           // around and between cells
  static constexpr int kDigitScale = 2;    // pixels per font dot
  static constexpr int kLabelPadding = 2;  // above and below the digits

  int thumbWidth = 0;
  int thumbHeight = 0;
  int cellWidth = 0;
  int cellHeight = 0;
  int columns = 0;
  int rows = 0;
  int width = 0;
  int height = 0;

  int cellX(std::size_t i) const;
  int cellY(std::size_t i) const;
  int labelY(std::size_t i) const;
};

inline constexpr std::uint8_t kSheetBackground = 32;
inline constexpr std::uint8_t kSheetInk = 235;

// Thumbnail size for frames of width x height when about expectedCount
// frames go on one sheet: 160 pixels wide at most (never wider than the
// frame), smaller when the sheet would otherwise grow too large.
void thumbnailSize(int width, int height, std::int64_t expectedCount,
                   int& thumbWidth, int& thumbHeight);

// The layout of count cells of thumbWidth x thumbHeight whose largest label
// is largestIndex. Throws CliError when the sheet would be too large.
SheetLayout sheetLayout(int thumbWidth, int thumbHeight, std::size_t count,
                        std::int64_t largestIndex);

// Width in pixels of value drawn with drawNumber (at SheetLayout's scale).
int numberWidth(std::int64_t value);
// Draws the decimal digits of value (>= 0) with its top-left corner at x, y
// in ink; dots outside the image are skipped.
void drawNumber(RgbImage& image, int x, int y, std::int64_t value,
                std::uint8_t ink);

// A box-filtered reduction of a planar frame to thumbWidth x thumbHeight.
RgbImage makeThumbnail(const std::uint8_t* planar, int width, int height,
                       int thumbWidth, int thumbHeight);

// Collects thumbnails as frames arrive and renders the sheet at the end, so
// that no full frame is kept.
class ContactSheet {
 public:
  ContactSheet(int frameWidth, int frameHeight, std::int64_t expectedCount);

  void add(std::int64_t index, const std::uint8_t* planar);
  std::size_t size() const { return thumbnails.size(); }
  SheetLayout layout() const;
  RgbImage render() const;

 private:
  int frameWidth;
  int frameHeight;
  int thumbWidth = 0;
  int thumbHeight = 0;
  std::vector<std::int64_t> indices;
  std::vector<RgbImage> thumbnails;
};

}  // namespace qfcli
