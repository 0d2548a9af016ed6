/*
 * Opens a media file and probes its streams, turning either FFmpeg failure into an exception.
 */
#include "zedx_av/av_input.h"

#include <stdexcept>

#include "zedx_av/av_error.h"

namespace zedx::av {

FormatContextPtr openInputWithStreams(const std::string& path) {
  AVFormatContext* raw = nullptr;
  const int opened = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (opened < 0) {
    throw std::runtime_error("cannot open " + path + ": " + errorText(opened));
  }
  // Owned from here on, so the throw below also closes the input.
  FormatContextPtr input(raw);
  const int found = avformat_find_stream_info(input.get(), nullptr);
  if (found < 0) {
    throw std::runtime_error("cannot read the streams of " + path + ": " +
                             errorText(found));
  }
  return input;
}

}  // namespace zedx::av
