// The video codec an AVI file names in its header, read from the raw bytes
// of a byte-stream source: for files whose codec no splitter takes, so that
// DirectShow shows no media type that names it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zedx::dshow {

// size is the file's length; read(offset, length, target) fills target with
// length bytes at offset and returns false when it cannot. The
// four-character code of the first video stream's format (its compression),
// or empty when the file is no AVI or names none.
std::string aviVideoCodec(
    std::int64_t size,
    const std::function<bool(std::int64_t, std::int32_t, std::uint8_t*)>& read);

}  // namespace zedx::dshow
