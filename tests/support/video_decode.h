// A file's video decoded from start to end with plain FFmpeg, independent of
// the plug-in: the reference the tests hold the plug-in's frames against.
#pragma once

#include <functional>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace qf_test {

// Decodes the best video stream of path with libavformat and libavcodec, one
// decoder thread, and calls picture for each picture the decoder returns, in
// order, with the file's demuxer context and the stream. Throws
// std::runtime_error naming the path and FFmpeg's reason when the file
// cannot be opened, read or decoded.
void decodeVideoStream(
    const std::string& path,
    const std::function<void(const AVFormatContext& input,
                             const AVStream& stream, const AVFrame& frame)>&
        picture);

}  // namespace qf_test
