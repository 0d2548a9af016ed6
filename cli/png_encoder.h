// PNG encoding through FFmpeg's encoder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cli/image.h"

namespace qfcli {

// One encoder for images of one size; reusable for any number of images.
// Throws CliError when FFmpeg has no PNG encoder or encoding fails.
class PngEncoder {
 public:
  PngEncoder(int width, int height);
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;
  ~PngEncoder();

  // The complete PNG file for image, which must have the encoder's size.
  std::vector<std::uint8_t> encode(const RgbImage& image);

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace qfcli
