// What a file's data says about its time stamps, read in a few places only:
// enough to tell a stated length (a header's, or FFmpeg's estimate from the
// first and last time stamps) that the data contradicts.
#pragma once

#include <memory>
#include <string>

#include "regular_file.h"

namespace zedx::av {

// True when the data of the file (open, shared; path only names it)
// contradicts a stated end of statedEnd seconds
// (the container's start time plus its duration): the last packets end
// elsewhere, or, in containers a reader can enter at any byte (MPEG
// program streams), the video stream's time stamps restart somewhere, so
// that first and last stamps do not span the file. videoStreamId is the
// video stream's id (AVStream::id). False when the file cannot be read
// for it: then nothing is known against the stated length.
bool dataContradictsEnd(const std::shared_ptr<RegularFile>& file,
                        const std::string& path, int videoStreamId,
                        double statedEnd);

}  // namespace zedx::av
