// The plug-in's host errors, copied out of the plug-in's exception objects.
#pragma once

#include <stdexcept>
#include <string>

#include "korvbridge/kv_general_exception.h"

namespace qfpython {

// A host error with its identifier and message exactly as the plug-in gave
// them.
class HostError : public std::runtime_error {
 public:
  HostError(std::string identifier, std::string message);

  const std::string& identifier() const noexcept { return id; }
  const std::string& message() const noexcept { return text; }

 private:
  std::string id;
  std::string text;
};

// Runs call; a host error leaving it comes out as a HostError. The plug-in's
// own exception object is destroyed here, while the library that threw it is
// certainly loaded.
template <typename Call>
auto translatingHostErrors(Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const korvbridge::KvGeneralException& error) {
    throw HostError(error.getIdentifier(), error.getMessage());
  }
}

}  // namespace qfpython
