/*
 * Builds host errors, where about() leaves the original unchanged and returns a copy that carries
 * the file.
 */
#include "src/host_error.h"

#include <utility>

namespace qfpython {

// The base comes first, so what() is composed before the strings are moved.
HostError::HostError(std::string identifier, std::string message)
    : std::runtime_error(identifier + ": " + message),
      id(std::move(identifier)),
      text(std::move(message)) {}

HostError HostError::about(std::string file, bool fileMissing) const {
  HostError copy(*this);
  copy.path = std::move(file);
  copy.missing = fileMissing;
  return copy;
}

}  // namespace qfpython
