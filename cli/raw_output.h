// The frames' bytes exactly as the plug-in delivered them, frame after frame.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "cli/frame_sink.h"
#include "cli/output_file.h"

namespace qfcli {

class RawSink : public FrameSink {
 public:
  // target "-" is standard output, which must not be a terminal; any other
  // target is a file that appears only when the read succeeds. Throws
  // CliError.
  RawSink(const std::string& target, std::size_t frameBytes);

  void consume(std::int64_t index, const std::uint8_t* planar) override;
  void finish() override;

  static bool isStandardOutput(const std::string& target) {
    return target == "-";
  }

 private:
  std::size_t frameBytes;
  std::unique_ptr<OutputFile> file;  // null: standard output
};

}  // namespace qfcli
