// The contact sheet as a PNG file.
#pragma once

#include <memory>
#include <string>

#include "cli/contact_sheet.h"
#include "cli/frame_sink.h"
#include "cli/output_file.h"

namespace qfcli {

class SheetSink : public FrameSink {
 public:
  // expectedCount sizes the thumbnails (see thumbnailSize). The output file
  // is created at once, so a bad path fails before any frame is read.
  SheetSink(const std::string& path, int width, int height,
            std::int64_t expectedCount);

  void consume(std::int64_t index, const std::uint8_t* planar) override;
  // Writes the sheet; with no frames consumed nothing is written.
  void finish() override;

  std::size_t frames() const { return sheet.size(); }

 private:
  ContactSheet sheet;
  std::unique_ptr<OutputFile> file;
};

}  // namespace qfcli
