// The program's own failures, apart from the plug-in's host errors.
#pragma once

#include <stdexcept>
#include <string>

namespace qfcli {

// A failure the user can act on (the plug-in cannot be loaded, a file cannot
// be written). Shown as "Error: <what>" with exit status 1.
class CliError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Arguments that parse but make no sense together (an odd number of range
// bounds, LAST below FIRST). Shown with the command's usage, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<what>: <strerror(errnum)>", for failures of system calls.
std::string systemMessage(const std::string& what, int errnum);

}  // namespace qfcli
