/*
 * Gathers frames into a sheet in memory and renders, encodes and writes it as a PNG only in
 * finish().
 */
#include "cli/sheet_output.h"

#include "cli/png_encoder.h"

namespace qfcli {

SheetSink::SheetSink(const std::string& path, int width, int height,
                     std::int64_t expectedCount)
    : sheet(width, height, expectedCount),
      file(std::make_unique<OutputFile>(path)) {}

void SheetSink::consume(std::int64_t index, const std::uint8_t* planar) {
  sheet.add(index, planar);
}

void SheetSink::finish() {
  if (sheet.size() == 0) {
    // The file is dropped without a commit, and the pointer is null from here on.
    file.reset();
    return;
  }
  RgbImage image = sheet.render();
  PngEncoder encoder(image.width, image.height);
  std::vector<std::uint8_t> png = encoder.encode(image);
  file->write(png.data(), png.size());
  file->commit();
}

}  // namespace qfcli
