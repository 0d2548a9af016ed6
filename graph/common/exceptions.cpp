/*
 * Gives each failure a readable text: a caller's message is kept as it is, and a null or empty one
 * is replaced by describeStatus.
 */
#include "zedx/exceptions.h"

namespace zedx {

HRException::HRException(HRESULT status, const char* message)
    : status(status),
      message(message && *message ? std::string(message)
                                  : describeStatus(status)) {}

HRException::~HRException() = default;

FilterCreationException::FilterCreationException(HRESULT status,
                                                 const char* message)
    : HRException(status, message) {}

FilterCreationException::~FilterCreationException() = default;

// Null becomes an empty text, since a std::string must not be built from null.
DurationUnsupportedException::DurationUnsupportedException(const char* message)
    : message(message ? message : "") {}

DurationUnsupportedException::~DurationUnsupportedException() = default;

}  // namespace zedx
