#include "korvbridge/kv_general_exception.h"

#include <cstdarg>
#include <cstdio>

namespace korvbridge {

KvGeneralException::KvGeneralException(const char* identifier,
                                       const char* format, ...)
    : identifier(identifier ? identifier : "") {
  if (!format) return;
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) {
    // An encoding error: the format itself is the most useful text left.
    message = format;
  } else {
    try {
      message.resize(static_cast<std::size_t>(length));
    } catch (...) {
      va_end(args);
      throw;
    }
    // Writes length characters and the terminator, which the string has.
    std::vsnprintf(message.data(), message.size() + 1, format, args);
  }
  va_end(args);
}

KvGeneralException::~KvGeneralException() = default;

}  // namespace korvbridge
