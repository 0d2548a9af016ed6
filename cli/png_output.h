// One PNG file a frame, named by frame index.
#pragma once

#include <string>

#include "cli/frame_sink.h"
#include "cli/png_encoder.h"

namespace qfcli {

// "frame-000123.png": six digits at least, more for larger indices.
std::string pngFrameName(std::int64_t index);

class PngFolderSink : public FrameSink {
 public:
  // Creates folder (and its parents) when missing; throws CliError.
  PngFolderSink(std::string folder, int width, int height);

  void consume(std::int64_t index, const std::uint8_t* planar) override;
  void finish() override {}

 private:
  std::string folder;
  int width;
  int height;
  PngEncoder encoder;
};

}  // namespace qfcli
