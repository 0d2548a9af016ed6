/*
 * Writes raw frame bytes either to an OutputFile or straight to standard output; a null file
 * pointer selects the latter. Each planar buffer passed in must hold at least frameBytes bytes.
 */
#include "cli/raw_output.h"

#include <unistd.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli/cli_error.h"

namespace qfcli {

RawSink::RawSink(const std::string& target, std::size_t bytes)
    : frameBytes(bytes) {
  if (!isStandardOutput(target)) {
    // Opened here rather than at the first frame, so a bad path fails early.
    file = std::make_unique<OutputFile>(target);
  } else if (isatty(STDOUT_FILENO)) {
    throw CliError(
        "refusing to write raw frames to a terminal; redirect standard "
        "output or give --raw FILE");
  } else {
#ifdef _WIN32
    // Standard output translates line ends unless told not to.
    _setmode(STDOUT_FILENO, _O_BINARY);
#endif
  }
}

void RawSink::consume(std::int64_t, const std::uint8_t* planar) {
  if (file) {
    file->write(planar, frameBytes);
  } else if (int error = writeAll(STDOUT_FILENO, planar, frameBytes)) {
    throw CliError(systemMessage("cannot write to standard output", error));
  }
}

void RawSink::finish() {
  // Without this commit the OutputFile discards its temporary; standard output needs no closing
  // step.
  if (file) file->commit();
}

}  // namespace qfcli
