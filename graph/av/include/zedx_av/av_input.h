// Opens a media file for the tools, tests and benchmarks that read files with
// FFmpeg directly (never the graph, which opens files its own guarded way).
#pragma once

#include <string>

#include "zedx_av/av_ptr.h"

namespace zedx::av {

// The file's demuxer with its stream information read. Throws
// std::runtime_error naming the path and FFmpeg's reason.
FormatContextPtr openInputWithStreams(const std::string& path);

}  // namespace zedx::av
