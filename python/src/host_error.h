// The plug-in's host errors, copied out of the plug-in's exception objects.
#pragma once

#include <stdexcept>
#include <string>

#include "korvbridge/kv_general_exception.h"

namespace qfpython {

// A host error with its identifier and message exactly as the plug-in gave
// them, and the file it concerns (empty when none does). fileMissing() is
// true when opening failed because there is no file under that name.
class HostError : public std::runtime_error {
 public:
  HostError(std::string identifier, std::string message);

  const std::string& identifier() const noexcept { return id; }
  const std::string& message() const noexcept { return text; }
  const std::string& file() const noexcept { return path; }
  bool fileMissing() const noexcept { return missing; }

  // The same error, about file.
  HostError about(std::string file, bool fileMissing = false) const;

 private:
  std::string id;
  std::string text;
  std::string path;
  bool missing = false;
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
