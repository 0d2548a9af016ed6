// What an AVI file's index holds for one stream: its number of entries,
// those without data (a frame that repeats the previous picture) included.
// FFmpeg's index of the stream leaves the entries without data out, and an
// AVI header's frame count is only a claim; the entries are the frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zedx::av {

// The entries of stream number `stream` (0 for the file's first stream) in
// the index FFmpeg reads: the OpenDML indexes when the stream has them,
// else the idx1 chunk. Nothing when the file has no readable index.
std::optional<std::int64_t> aviIndexEntries(const std::string& path,
                                            int stream);

}  // namespace zedx::av
