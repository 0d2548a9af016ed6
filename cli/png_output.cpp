/*
 * Writes each frame as a PNG file of its own in one folder. Every frame is packed, encoded and
 * committed separately, so images finished before an error or a cancel stay in the folder.
 */
#include "cli/png_output.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/image.h"
#include "cli/output_file.h"

namespace qfcli {

std::string pngFrameName(std::int64_t index) {
  // Large enough for any 64-bit index: 1234567 gives "frame-1234567.png", as the six digits are
  // only a minimum.
  char name[48];
  std::snprintf(name, sizeof name, "frame-%06" PRId64 ".png", index);
  return name;
}

PngFolderSink::PngFolderSink(std::string folderPath, int w, int h)
    : folder(std::move(folderPath)), width(w), height(h), encoder(w, h) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder)) {
    throw CliError("cannot create the folder " + folder + ": " +
                   (error ? error.message() : "a file of that name exists"));
  }
}

void PngFolderSink::consume(std::int64_t index, const std::uint8_t* planar) {
  // Encoding comes before the file is opened, so an encoding failure creates no temporary file.
  std::vector<std::uint8_t> png =
      encoder.encode(packPlanar(planar, width, height));
  OutputFile file(
      (std::filesystem::path(folder) / pngFrameName(index)).string());
  file.write(png.data(), png.size());
  file.commit();
}

}  // namespace qfcli
