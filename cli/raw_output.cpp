#include "cli/raw_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <io.h>
#endif

#include "cli/cli_error.h"

namespace qfcli {
namespace {

#ifndef _WIN32
#ifdef F_SETPIPE_SZ
// A pipe holds 64 KiB by default: a 1280x720 frame then crosses it in 43
// writes, each waking the reader. With 1 MiB (the most an unprivileged
// process may ask for by default) three; where the system allows less, the
// pipe stays as it was.
void widenPipe(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
    ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  }
}
#else
void widenPipe(int) {}
#endif
#endif

}  // namespace

RawSink::RawSink(const std::string& target, std::size_t bytes)
    : frameBytes(bytes) {
  if (!isStandardOutput(target)) {
    file = std::make_unique<OutputFile>(target);
  } else if (isatty(STDOUT_FILENO)) {
    throw CliError(
        "refusing to write raw frames to a terminal; redirect standard "
        "output or give --raw FILE");
  } else {
#ifdef _WIN32
    // Standard output translates line ends unless told not to.
    _setmode(STDOUT_FILENO, _O_BINARY);
#else
    widenPipe(STDOUT_FILENO);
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
