// Readable text for an FFmpeg error code, for exception messages.
#pragma once

#include <string>

namespace zedx::av {

std::string errorText(int error);

}  // namespace zedx::av
