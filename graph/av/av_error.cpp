/*
 * Turns an FFmpeg error code into text, or into its number when FFmpeg has none.
 */
#include "zedx_av/av_error.h"

extern "C" {
#include <libavutil/error.h>
}

namespace zedx::av {

std::string errorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(error, text, sizeof text) < 0) {
    return "error " + std::to_string(error);
  }
  return text;
}

}  // namespace zedx::av
