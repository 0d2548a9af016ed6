// What DirectShow does not tell of an AVI file, read from the raw bytes of a
// byte-stream source: the video codec its header names (for files whose
// codec no splitter takes, so that no media type names it), and the video
// frames its index lists without data (a splitter delivers no sample for
// them; a reader shows the previous picture again).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zedx::dshow {

// size is the file's length; read(offset, length, target) fills target with
// length bytes at offset and returns false when it cannot. The
// four-character code of the first video stream's format (its compression),
// or empty when the file is no AVI or names none.
std::string aviVideoCodec(
    std::int64_t size,
    const std::function<bool(std::int64_t, std::int32_t, std::uint8_t*)>& read);

// The numbers of the first video stream's index entries without data, in
// order, from the idx1 index; empty when the file has none (cut before it,
// or indexed otherwise). Same arguments as aviVideoCodec.
std::vector<std::int64_t> aviEmptyVideoFrames(
    std::int64_t size,
    const std::function<bool(std::int64_t, std::int32_t, std::uint8_t*)>& read);

}  // namespace zedx::dshow
