// The host errors a plug-in's calls raise, caught as a host catches them.
#pragma once

#include <optional>
#include <string>

#include "korvbridge/kv_general_exception.h"

namespace qf_test {

struct HostError {
  std::string identifier;
  std::string message;
};

// "IDENTIFIER: MESSAGE", for failure output.
inline std::string describe(const HostError& error) {
  return error.identifier + ": " + error.message;
}

// Runs action and returns the host error it threw, or nothing when it
// returned normally. Any other exception passes on.
template <typename Action>
std::optional<HostError> hostErrorOf(Action&& action) {
  try {
    action();
  } catch (const korvbridge::KvGeneralException& e) {
    return HostError{e.getIdentifier(), e.getMessage()};
  }
  return std::nullopt;
}

}  // namespace qf_test
